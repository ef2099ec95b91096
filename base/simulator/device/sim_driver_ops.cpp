// Sim: the device operations, each guarded by the communication checks and
// forwarded to the device core.
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet::Sim {
namespace {

using namespace sim;

py::object core_of(py::handle self) { return get(self, tk::name<"core">()); }

bool master_unplugged(py::handle master) {
    return !master.is_none() && !tk::truthy(tk::call_method(master, tk::name<"pluggedin">()));
}

[[noreturn]] void communication_failed() { tk::raise(tk::pellisk<"CommunicationFailedError">()); }

// A byte array of one zero byte: process data of a device on no master.
py::object zero_byte() {
    return tk::call(py::handle(reinterpret_cast<PyObject*>(&PyByteArray_Type)), tk::integer<1>());
}

// _checkMasterComm with unpluggedDevOk; true when the device sits on a master.
bool check_on_master(py::handle self) {
    tk::call_method(self, tk::name<"_checkMasterComm">(), Py_True);
    return !get(self, tk::name<"master">()).is_none();
}

}  // namespace

py::object setBlockParamWriteCheckDataCallback(py::handle self, py::handle callback) {
    return tk::call_method(core_of(self), tk::name<"setBlockParamWriteCheckDataCallback">(), callback);
}

py::object setWriteCallback(py::handle self, py::handle index, py::handle subIdx,
                            py::handle callback) {
    return tk::call_method(core_of(self), tk::name<"setWriteCallback">(), index, subIdx, callback);
}

py::object setReadProcessData(py::handle self, py::handle pdIn, py::handle invalid) {
    return tk::call_method(core_of(self), tk::name<"setReadProcessData">(), pdIn, invalid);
}

py::object setReadDigitalInput(py::handle self, py::handle value) {
    return tk::call_method(core_of(self), tk::name<"setReadDigitalInput">(), value);
}

py::object setReadSioInput(py::handle self, py::handle value) {
    return tk::call_method(core_of(self), tk::name<"setReadSioInput">(), value);
}

py::object setBlobRead(py::handle self, py::handle bid, py::handle data) {
    return tk::call_method(core_of(self), tk::name<"setBlobRead">(), bid, data);
}

void setChunkDuration(py::handle self, py::handle duration) {
    tk::call_method(core_of(self), tk::name<"setChunkDuration">(), duration);
}

py::object getBlobWritten(py::handle self, py::handle bid) {
    return tk::call_method(core_of(self), tk::name<"getBlobWritten">(), bid);
}

py::object triggerEvent(py::handle self, py::handle event, py::handle evtype, py::handle mode,
                        py::handle source, py::handle delay) {
    return tk::call_method(core_of(self), tk::name<"triggerEvent">(), event, evtype, mode, source, delay);
}

py::object isSimDevice(py::handle self) { return tk::call_method(core_of(self), tk::name<"isSimDevice">()); }

py::object matchIdentifier(py::handle self, py::handle text, py::handle identIndexes) {
    return tk::call_method(core_of(self), tk::name<"matchIdentifier">(), text, identIndexes);
}

py::object checkValid(py::handle self) { return tk::call_method(core_of(self), tk::name<"checkValid">()); }

py::object getDeviceInfo(py::handle self, py::handle identIndexes, py::handle data) {
    if (!tk::truthy(tk::call_method(self, tk::name<"connected">())) ||
        !tk::truthy(tk::call_method(self, tk::name<"pluggedin">())))
        return py::none();
    if (master_unplugged(get(self, tk::name<"master">())))
        communication_failed();
    return tk::call_method(core_of(self), tk::name<"getDeviceInfo">(), identIndexes, data);
}

py::object getMasterInfo(py::handle self) {
    if (!tk::truthy(tk::call_method(self, tk::name<"connected">())))
        return py::none();
    if (master_unplugged(get(self, tk::name<"master">())))
        communication_failed();
    return tk::call_method(core_of(self), tk::name<"getMasterInfo">());
}

py::object hasIolink(py::handle self, py::handle diag) {
    tk::call_method(self, tk::name<"_checkMasterComm">());
    return tk::call_method(self, tk::name<"_hasIolink">(), diag);
}

py::object read(py::handle self, py::handle index, py::handle subIdx,
                py::handle simAccessRightsCheck, py::handle data) {
    tk::call_method(self, tk::name<"_checkComm">(), Py_True);
    return tk::call_method(core_of(self), tk::name<"read">(), index, subIdx, simAccessRightsCheck, data);
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data,
                 py::handle simAccessRightsCheck, py::handle simWriteValueCheck) {
    tk::call_method(self, tk::name<"_checkComm">(), Py_True);
    return tk::call_method(core_of(self), tk::name<"write">(), index, subIdx, data, simAccessRightsCheck,
                simWriteValueCheck);
}

py::object readProcessData(py::handle self) {
    if (!check_on_master(self))
        return zero_byte();
    return tk::call_method(core_of(self), tk::name<"readProcessData">());
}

py::object writeProcessData(py::handle self, py::handle pdOut) {
    if (!check_on_master(self))
        return py::int_(0);
    return tk::call_method(core_of(self), tk::name<"writeProcessData">(), pdOut);
}

py::object transferProcessData(py::handle self, py::handle pdOut) {
    tk::call_method(self, tk::name<"_checkComm">());
    return tk::call_method(core_of(self), tk::name<"transferProcessData">(), pdOut);
}

py::object getWriteProcessData(py::handle self) {
    if (!check_on_master(self))
        return zero_byte();
    return tk::call_method(core_of(self), tk::name<"getWriteProcessData">());
}

void setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    tk::call_method(self, tk::name<"_checkComm">());
    tk::call_method(core_of(self), tk::name<"setWriteProcessDataValid">(), pdValid);
}

py::object getStatusEventAvailable(py::handle self) {
    tk::call_method(self, tk::name<"_checkComm">());
    return tk::call_method(core_of(self), tk::name<"getStatusEventAvailable">());
}

py::object getStatusPdInvalid(py::handle self) {
    tk::call_method(self, tk::name<"_checkComm">());
    return tk::call_method(core_of(self), tk::name<"getStatusPdInvalid">());
}

void _updateTimeout(py::handle, py::handle) {}

void _checkMasterComm(py::handle self, py::handle unpluggedDevOk) {
    if (!tk::truthy(tk::call_method(self, tk::name<"connected">())))
        tk::raise(tk::pellisk<"NotConnectedException">());
    py::object master = get(self, tk::name<"master">());
    if (master_unplugged(master))
        communication_failed();
    if (master.is_none() && !tk::truthy(unpluggedDevOk))
        communication_failed();
}

void _checkComm(py::handle self, py::handle checkIol) {
    tk::call_method(self, tk::name<"_checkMasterComm">(), Py_False);
    if (!tk::truthy(tk::call_method(self, tk::name<"pluggedin">())))
        communication_failed();
    if (tk::truthy(checkIol) &&
        tk::compare(tk::call_method(self, tk::name<"hasIolink">()), tk::integer<0>(), Py_LE))
        raise_iolink_code(1, get(self, tk::name<"iodd">()));
}

py::object repr(py::handle self) {
    return tk::call_method(core_of(self), tk::name<"_getInfo">(), tk::name<"SimDriver">());
}

}  // namespace velmora::mavvet::Sim
