// Device driver base: Korrin (object model, page-1 step, forwarding to the
// master) and CommonDrv (IO-Link state and process data).
// The page-1 codec of Korrin is in page1_py.cpp.
#include "driver_base/devices/device.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"

namespace velmora::korrin {
namespace {

py::object master_of(py::handle self) { return get(self, "master"_n); }
py::object port_of(py::handle self) { return get(self, "port"_n); }
py::object stat_of(py::handle self) { return get(self, "stat"_n); }

// master.<name>(port)
py::object forward_port(py::handle self, py::handle name) {
    return tk::call_method(master_of(self), name, port_of(self));
}

// Guarded master.<name>(port, [value,] stat).
py::object guarded(py::handle self, py::handle name) {
    require_connected(self);
    return tk::call_method(master_of(self), name, port_of(self), stat_of(self));
}
py::object guarded(py::handle self, py::handle name, py::handle value) {
    require_connected(self);
    return tk::call_method(master_of(self), name, port_of(self), value, stat_of(self));
}
// The two reads answer 0 without a master.
py::object guarded_read(py::handle self, py::handle name) {
    require_connected(self);
    py::object master = master_of(self);
    if (master.is_none())
        return py::int_(0);
    return tk::call_method(master, name, port_of(self), stat_of(self));
}

// A process-data length from page 1 that is known and not positive. An
// unset length (no page 1 read by the device class) is left to the master.
bool no_pd(py::handle self, py::handle name) {
    py::object len = get(self, name);
    if (PyLong_CheckExact(len.ptr()))
        return _PyLong_Sign(len.ptr()) <= 0;
    return !len.is_none() && tk::compare(len, tk::integer<0>(), Py_LE);
}

[[noreturn]] void pd_unavailable(const char* text) { tk::raise_pellisk<"DriverException">(text); }

bool has_iolink_now(py::handle self) {
    return tk::compare(tk::call_method(self, "hasIolink"_n), py::int_(0), Py_GT);
}

}  // namespace

namespace Korrin {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd,
                py::handle baseDrv) {
    py::object base = py::reinterpret_borrow<py::object>(baseDrv);
    if (!tk::truthy(base))
        base = get(master, "baseDrv"_n);
    py::handle none = Py_None;
    set(self, "baseDrv"_n, base);
    set(self, "master"_n, master);
    set(self, "port"_n, port);
    set(self, "iodd"_n, iodd);
    set(self, "_connectediodd"_n, none);
    set(self, "_connected"_n, Py_False);
    set(self, "_isduSupport"_n, none);
    set(self, "_masterCycleTimeSec"_n, none);
    set(self, "vendorId"_n, py::int_(0));
    set(self, "deviceId"_n, py::int_(0));
    set(self, "pdInByteLength"_n, none);
    set(self, "pdOutByteLength"_n, none);
    set(self, "varPdStatus"_n, none);
    set(self, "_devIdent"_n, none);
    set(self, "_page1"_n, none);
    set(self, "stat"_n, tk::call_method(master::global_stat(), "getDevStatistics"_n, self));
    return py::none();
}

py::object isStreamingActive(py::handle self) { return forward_port(self, "isStreamingActive"_n); }

py::object isValid(py::handle self) { return tk::call_method(master_of(self), "isValid"_n); }

py::object getDeviceInfo(py::handle self, py::handle identIndexes, py::handle) {
    py::object iodd = get(self, "iodd"_n);
    py::object logger = iodd.is_none() ? py::none() : get(iodd, "_logger"_n);
    return tk::call_method(master_of(self), "getDeviceInfo"_n, port_of(self), identIndexes, logger);
}

py::object getCachedDevIdent(py::handle self) { return get(self, "_devIdent"_n); }
py::object getCachedPage1(py::handle self) { return get(self, "_page1"_n); }
py::object hasIsduSupport(py::handle self) { return get(self, "_isduSupport"_n); }

py::object getMasterInfo(py::handle self) {
    py::object master = master_of(self);
    if (master.is_none())
        return py::none();
    return tk::call_method(master, "getMasterInfo"_n);
}

py::object readDigitalInput(py::handle self) { return guarded_read(self, "readDigitalInput"_n); }
py::object writeDigitalOutput(py::handle self, py::handle value) {
    return guarded(self, "writeDigitalOutput"_n, value);
}
py::object getWriteDigitalOutput(py::handle self) {
    return guarded(self, "getWriteDigitalOutput"_n);
}
py::object readSioInput(py::handle self) { return guarded_read(self, "readSioInput"_n); }
py::object writeSioOutput(py::handle self, py::handle value) {
    return guarded(self, "writeSioOutput"_n, value);
}
py::object getWriteSioOutput(py::handle self) { return guarded(self, "getWriteSioOutput"_n); }

py::object streamProcessDataGetNumErrors(py::handle self) {
    return tk::call_method(master_of(self), "streamProcessDataGetNumErrors"_n);
}

py::object streamProcessDataStart(py::handle self, py::handle filename, py::handle sampleTimeMs,
                                  py::handle timedSampling, py::handle iodd, py::handle format,
                                  py::handle append, py::handle plot, py::handle callback,
                                  py::handle matlabFieldNaming, py::handle readNamedValues,
                                  py::handle maxPlotRows, py::handle plotFigKwArgs) {
    py::object start = get(master_of(self), "streamProcessDataStart"_n);
    py::tuple args =
        py::make_tuple(port_of(self), filename, sampleTimeMs, timedSampling, iodd, format, append,
                       plot, callback, matlabFieldNaming, readNamedValues, maxPlotRows);
    tk::steal(PyObject_Call(start.ptr(), args.ptr(), plotFigKwArgs.ptr()));
    return py::none();
}

py::object getStreamTable(py::handle self) {
    return tk::call_method(master_of(self), "getStreamTable"_n);
}

py::object streamProcessDataEstimatedTime(py::handle self, py::handle maxNumber,
                                          py::handle maxDurationSecs) {
    return tk::call_method(master_of(self), "streamProcessDataEstimatedTime"_n, port_of(self),
                           maxNumber, maxDurationSecs);
}

py::object streamProcessDataStop(py::handle self, py::handle maxNumber,
                                 py::handle maxDurationSecs) {
    return tk::call_method(master_of(self), "streamProcessDataStop"_n, port_of(self), maxNumber,
                           maxDurationSecs);
}

// Event operations of the device's port, forwarded without a connection check.
py::object readEvent(py::handle self) { return forward_port(self, "readEvent"_n); }
py::object getStatusEventAvailable(py::handle self) {
    return forward_port(self, "getStatusEventAvailable"_n);
}
py::object getStatusPdInvalid(py::handle self) {
    return forward_port(self, "getStatusPdInvalid"_n);
}
py::object getEventCollectionSize(py::handle self) {
    return forward_port(self, "getEventCollectionSize"_n);
}
py::object setEventCollectionSize(py::handle self, py::handle size) {
    return tk::call_method(master_of(self), "setEventCollectionSize"_n, port_of(self), size);
}
py::object getEventCollection(py::handle self) {
    return forward_port(self, "getEventCollection"_n);
}
py::object clearEventCollection(py::handle self) {
    return forward_port(self, "clearEventCollection"_n);
}
py::object getEventCallback(py::handle self) { return forward_port(self, "getEventCallback"_n); }
py::object setEventCallback(py::handle self, py::handle callback, py::handle iodd) {
    return tk::call_method(master_of(self), "setEventCallback"_n, port_of(self), callback, iodd);
}

py::object _connectReadPage1(py::handle self, py::handle args) {
    py::object items = py::reinterpret_borrow<py::object>(args);
    if (PyTuple_GET_SIZE(args.ptr()) == 0)
        items = tk::call_method(master_of(self), "readPage1"_n, port_of(self), get(self, "iodd"_n));
    std::vector<py::object> four = devices::unpack(items, 4);
    const py::object& page1 = four[0];
    const py::object& cycleMs = four[3];
    set(self, "_page1"_n, page1);
    set(self, "pdInByteLength"_n, four[1]);
    set(self, "pdOutByteLength"_n, four[2]);
    set(self, "vendorId"_n, page1["Vendor ID"_n]);
    set(self, "deviceId"_n, page1["Device ID"_n]);
    py::object frame = page1["Frame Capability"_n];
    set(self, "_isduSupport"_n, frame["IsduSupport"_n]);
    if (!cycleMs.is_none()) {
        py::object secs = tk::steal(PyNumber_TrueDivide(cycleMs.ptr(), py::float_(1000.0).ptr()));
        set(self, "_masterCycleTimeSec"_n, secs);
        // The transport waits at least 232 master cycles.
        py::object minTimeout = tk::steal(PyNumber_Multiply(secs.ptr(), py::int_(232).ptr()));
        tk::call_method(self, "_updateTimeout"_n, minTimeout);
    }
    return py::none();
}

py::object driverName(py::handle cls) {
    return tk::call_method(tk::call_method(cls, "getBaseDriverType"_n), "driverName"_n);
}

}  // namespace Korrin

namespace CommonDrv {

py::object hasIolink(py::handle self, py::handle) {
    if (!tk::truthy(get(self, "_connected"_n)))
        return py::int_(-1);
    py::object master = master_of(self);
    py::object port = port_of(self);
    Py_ssize_t index = PyNumber_AsSsize_t(port.ptr(), PyExc_IndexError);
    if (index == -1 && PyErr_Occurred())
        throw py::error_already_set();
    // A cache not sized yet counts as an unknown mode.
    py::object mode = devices::entry_or_none(get(master, "_portModes"_n), index);
    if (mode.is_none())
        mode = tk::call_method(master, "getPortMode"_n, port);
    return tk::call_method(attr("IoddMasterDriver"), "_hasIolink"_n, mode);
}

py::object readProcessData(py::handle self) {
    require_connected(self);
    if (has_iolink_now(self) && no_pd(self, "pdInByteLength"_n))
        pd_unavailable("Process data in is not available.");
    return tk::call_method(master_of(self), "readProcessData"_n, port_of(self), stat_of(self));
}

py::object writeProcessData(py::handle self, py::handle pdOut) {
    require_connected(self);
    if (has_iolink_now(self) && no_pd(self, "pdOutByteLength"_n))
        pd_unavailable("Process data out is not available.");
    return tk::call_method(master_of(self), "writeProcessData"_n, port_of(self), pdOut,
                           stat_of(self));
}

py::object transferProcessData(py::handle self, py::handle pdOut) {
    require_connected(self);
    if (no_pd(self, "pdInByteLength"_n) || no_pd(self, "pdOutByteLength"_n))
        pd_unavailable("Process data in/out is not available.");
    return tk::call_method(master_of(self), "transferProcessData"_n, port_of(self), pdOut,
                           stat_of(self));
}

py::object getWriteProcessData(py::handle self) {
    require_connected(self);
    if (has_iolink_now(self) && no_pd(self, "pdOutByteLength"_n))
        pd_unavailable("Process data out is not available.");
    return tk::call_method(master_of(self), "getWriteProcessData"_n, port_of(self), stat_of(self));
}

}  // namespace CommonDrv

}  // namespace velmora::korrin
