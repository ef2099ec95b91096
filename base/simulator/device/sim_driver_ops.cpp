// Sim: the device operations, each guarded by the communication checks and
// forwarded to the device core.
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet::Sim {
namespace {

using namespace device;

bool master_unplugged(py::handle master) {
    return !master.is_none() && !tk::truthy(tk::call_method(master, "pluggedin"_n));
}

[[noreturn]] void communication_failed() { tk::raise_pellisk<"CommunicationFailedError">(); }

// A byte array of one zero byte: process data of a device on no master.
py::object zero_byte() {
    return tk::call(py::handle(reinterpret_cast<PyObject*>(&PyByteArray_Type)), tk::integer<1>());
}

// _checkMasterComm with unpluggedDevOk; true when the device sits on a master.
bool check_on_master(py::handle self) {
    tk::call_method(self, "_checkMasterComm"_n, Py_True);
    return !get(self, "master"_n).is_none();
}

}  // namespace

py::object setBlockParamWriteCheckDataCallback(py::handle self, py::handle callback) {
    return tk::call_method(core_of(self), "setBlockParamWriteCheckDataCallback"_n, callback);
}

py::object setWriteCallback(py::handle self, py::handle index, py::handle subIdx,
                            py::handle callback) {
    return tk::call_method(core_of(self), "setWriteCallback"_n, index, subIdx, callback);
}

py::object setReadProcessData(py::handle self, py::handle pdIn, py::handle invalid) {
    return tk::call_method(core_of(self), "setReadProcessData"_n, pdIn, invalid);
}

py::object setReadDigitalInput(py::handle self, py::handle value) {
    return tk::call_method(core_of(self), "setReadDigitalInput"_n, value);
}

py::object setReadSioInput(py::handle self, py::handle value) {
    return tk::call_method(core_of(self), "setReadSioInput"_n, value);
}

py::object setBlobRead(py::handle self, py::handle bid, py::handle data) {
    return tk::call_method(core_of(self), "setBlobRead"_n, bid, data);
}

void setChunkDuration(py::handle self, py::handle duration) {
    tk::call_method(core_of(self), "setChunkDuration"_n, duration);
}

py::object getBlobWritten(py::handle self, py::handle bid) {
    return tk::call_method(core_of(self), "getBlobWritten"_n, bid);
}

py::object triggerEvent(py::handle self, py::handle event, py::handle evtype, py::handle mode,
                        py::handle source, py::handle delay) {
    return tk::call_method(core_of(self), "triggerEvent"_n, event, evtype, mode, source, delay);
}

py::object isSimDevice(py::handle self) { return tk::call_method(core_of(self), "isSimDevice"_n); }

py::object matchIdentifier(py::handle self, py::handle text, py::handle identIndexes) {
    return tk::call_method(core_of(self), "matchIdentifier"_n, text, identIndexes);
}

py::object checkValid(py::handle self) { return tk::call_method(core_of(self), "checkValid"_n); }

py::object getDeviceInfo(py::handle self, py::handle identIndexes, py::handle data) {
    if (!tk::truthy(tk::call_method(self, "connected"_n)) ||
        !tk::truthy(tk::call_method(self, "pluggedin"_n)))
        return py::none();
    if (master_unplugged(get(self, "master"_n)))
        communication_failed();
    return tk::call_method(core_of(self), "getDeviceInfo"_n, identIndexes, data);
}

py::object getMasterInfo(py::handle self) {
    if (!tk::truthy(tk::call_method(self, "connected"_n)))
        return py::none();
    if (master_unplugged(get(self, "master"_n)))
        communication_failed();
    return tk::call_method(core_of(self), "getMasterInfo"_n);
}

py::object hasIolink(py::handle self, py::handle diag) {
    tk::call_method(self, "_checkMasterComm"_n);
    return tk::call_method(self, "_hasIolink"_n, diag);
}

py::object read(py::handle self, py::handle index, py::handle subIdx,
                py::handle simAccessRightsCheck, py::handle data) {
    tk::call_method(self, "_checkComm"_n, Py_True);
    return tk::call_method(core_of(self), "read"_n, index, subIdx, simAccessRightsCheck, data);
}

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data,
                 py::handle simAccessRightsCheck, py::handle simWriteValueCheck) {
    tk::call_method(self, "_checkComm"_n, Py_True);
    return tk::call_method(core_of(self), "write"_n, index, subIdx, data, simAccessRightsCheck,
                           simWriteValueCheck);
}

py::object readProcessData(py::handle self) {
    if (!check_on_master(self))
        return zero_byte();
    return tk::call_method(core_of(self), "readProcessData"_n);
}

py::object writeProcessData(py::handle self, py::handle pdOut) {
    if (!check_on_master(self))
        return py::int_(0);
    return tk::call_method(core_of(self), "writeProcessData"_n, pdOut);
}

py::object transferProcessData(py::handle self, py::handle pdOut) {
    tk::call_method(self, "_checkComm"_n);
    return tk::call_method(core_of(self), "transferProcessData"_n, pdOut);
}

py::object getWriteProcessData(py::handle self) {
    if (!check_on_master(self))
        return zero_byte();
    return tk::call_method(core_of(self), "getWriteProcessData"_n);
}

void setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    tk::call_method(self, "_checkComm"_n);
    tk::call_method(core_of(self), "setWriteProcessDataValid"_n, pdValid);
}

py::object getStatusEventAvailable(py::handle self) {
    tk::call_method(self, "_checkComm"_n);
    return tk::call_method(core_of(self), "getStatusEventAvailable"_n);
}

py::object getStatusPdInvalid(py::handle self) {
    tk::call_method(self, "_checkComm"_n);
    return tk::call_method(core_of(self), "getStatusPdInvalid"_n);
}

void _updateTimeout(py::handle, py::handle) {}

void _checkMasterComm(py::handle self, py::handle unpluggedDevOk) {
    if (!tk::truthy(tk::call_method(self, "connected"_n)))
        tk::raise_pellisk<"NotConnectedException">();
    py::object master = get(self, "master"_n);
    if (master_unplugged(master))
        communication_failed();
    if (master.is_none() && !tk::truthy(unpluggedDevOk))
        communication_failed();
}

void _checkComm(py::handle self, py::handle checkIol) {
    tk::call_method(self, "_checkMasterComm"_n, Py_False);
    if (!tk::truthy(tk::call_method(self, "pluggedin"_n)))
        communication_failed();
    if (tk::truthy(checkIol) &&
        tk::compare(tk::call_method(self, "hasIolink"_n), tk::integer<0>(), Py_LE))
        raise_iolink_code(1, get(self, "iodd"_n));
}

py::object repr(py::handle self) {
    return tk::call_method(core_of(self), "_getInfo"_n, "SimDriver"_n);
}

}  // namespace velmora::mavvet::Sim
