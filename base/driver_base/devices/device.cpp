// Device driver base: Korrin (object model, page-1 step, forwarding to the
// master) and CommonDrv (IO-Link state and process data).
// The page-1 codec of Korrin is in page1_py.cpp.
#include "driver_base/devices/device.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"

namespace velmora::korrin {
namespace {

py::object master_of(py::handle self) { return get(self, tk::name<"master">()); }
py::object port_of(py::handle self) { return get(self, tk::name<"port">()); }
py::object stat_of(py::handle self) { return get(self, tk::name<"stat">()); }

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
    return !len.is_none() && tk::compare(len, py::int_(0), Py_LE);
}

[[noreturn]] void pd_unavailable(const char* text) { tk::raise(tk::pellisk("DriverException"), text); }

bool has_iolink_now(py::handle self) {
    return tk::compare(tk::call_method(self, tk::name<"hasIolink">()), py::int_(0), Py_GT);
}

}  // namespace

namespace Korrin {

py::object init(py::handle self, py::handle master, py::handle port, py::handle iodd,
                py::handle baseDrv) {
    py::object base = py::reinterpret_borrow<py::object>(baseDrv);
    if (!tk::truthy(base))
        base = get(master, tk::name<"baseDrv">());
    py::handle none = Py_None;
    set(self, tk::name<"baseDrv">(), base);
    set(self, tk::name<"master">(), master);
    set(self, tk::name<"port">(), port);
    set(self, tk::name<"iodd">(), iodd);
    set(self, tk::name<"_connectediodd">(), none);
    set(self, tk::name<"_connected">(), Py_False);
    set(self, tk::name<"_isduSupport">(), none);
    set(self, tk::name<"_masterCycleTimeSec">(), none);
    set(self, tk::name<"vendorId">(), py::int_(0));
    set(self, tk::name<"deviceId">(), py::int_(0));
    set(self, tk::name<"pdInByteLength">(), none);
    set(self, tk::name<"pdOutByteLength">(), none);
    set(self, tk::name<"varPdStatus">(), none);
    set(self, tk::name<"_devIdent">(), none);
    set(self, tk::name<"_page1">(), none);
    set(self, tk::name<"stat">(), tk::call_method(master::global_stat(), tk::name<"getDevStatistics">(), self));
    return py::none();
}

py::object isStreamingActive(py::handle self) {
    return forward_port(self, tk::name<"isStreamingActive">());
}

py::object isValid(py::handle self) { return tk::call_method(master_of(self), tk::name<"isValid">()); }

py::object getDeviceInfo(py::handle self, py::handle identIndexes, py::handle) {
    py::object iodd = get(self, tk::name<"iodd">());
    py::object logger = iodd.is_none() ? py::none() : get(iodd, tk::name<"_logger">());
    return tk::call_method(master_of(self), tk::name<"getDeviceInfo">(), port_of(self), identIndexes, logger);
}

py::object getCachedDevIdent(py::handle self) { return get(self, tk::name<"_devIdent">()); }
py::object getCachedPage1(py::handle self) { return get(self, tk::name<"_page1">()); }
py::object hasIsduSupport(py::handle self) { return get(self, tk::name<"_isduSupport">()); }

py::object getMasterInfo(py::handle self) {
    py::object master = master_of(self);
    if (master.is_none())
        return py::none();
    return tk::call_method(master, tk::name<"getMasterInfo">());
}

py::object readDigitalInput(py::handle self) {
    return guarded_read(self, tk::name<"readDigitalInput">());
}
py::object writeDigitalOutput(py::handle self, py::handle value) {
    return guarded(self, tk::name<"writeDigitalOutput">(), value);
}
py::object getWriteDigitalOutput(py::handle self) {
    return guarded(self, tk::name<"getWriteDigitalOutput">());
}
py::object readSioInput(py::handle self) { return guarded_read(self, tk::name<"readSioInput">()); }
py::object writeSioOutput(py::handle self, py::handle value) {
    return guarded(self, tk::name<"writeSioOutput">(), value);
}
py::object getWriteSioOutput(py::handle self) {
    return guarded(self, tk::name<"getWriteSioOutput">());
}

py::object streamProcessDataGetNumErrors(py::handle self) {
    return tk::call_method(master_of(self), tk::name<"streamProcessDataGetNumErrors">());
}

py::object streamProcessDataStart(py::handle self, py::handle filename, py::handle sampleTimeMs,
                                  py::handle timedSampling, py::handle iodd, py::handle format,
                                  py::handle append, py::handle plot, py::handle callback,
                                  py::handle matlabFieldNaming, py::handle readNamedValues,
                                  py::handle maxPlotRows, py::handle plotFigKwArgs) {
    py::object start = get(master_of(self), tk::name<"streamProcessDataStart">());
    py::tuple args = py::make_tuple(port_of(self), filename, sampleTimeMs, timedSampling, iodd,
                                    format, append, plot, callback, matlabFieldNaming,
                                    readNamedValues, maxPlotRows);
    tk::steal(PyObject_Call(start.ptr(), args.ptr(), plotFigKwArgs.ptr()));
    return py::none();
}

py::object getStreamTable(py::handle self) {
    return tk::call_method(master_of(self), tk::name<"getStreamTable">());
}

py::object streamProcessDataEstimatedTime(py::handle self, py::handle maxNumber,
                                          py::handle maxDurationSecs) {
    return tk::call_method(master_of(self), tk::name<"streamProcessDataEstimatedTime">(), port_of(self),
                maxNumber, maxDurationSecs);
}

py::object streamProcessDataStop(py::handle self, py::handle maxNumber, py::handle maxDurationSecs) {
    return tk::call_method(master_of(self), tk::name<"streamProcessDataStop">(), port_of(self), maxNumber,
                maxDurationSecs);
}

// Event operations of the device's port, forwarded without a connection check.
py::object readEvent(py::handle self) { return forward_port(self, tk::name<"readEvent">()); }
py::object getStatusEventAvailable(py::handle self) {
    return forward_port(self, tk::name<"getStatusEventAvailable">());
}
py::object getStatusPdInvalid(py::handle self) {
    return forward_port(self, tk::name<"getStatusPdInvalid">());
}
py::object getEventCollectionSize(py::handle self) {
    return forward_port(self, tk::name<"getEventCollectionSize">());
}
py::object setEventCollectionSize(py::handle self, py::handle size) {
    return tk::call_method(master_of(self), tk::name<"setEventCollectionSize">(), port_of(self), size);
}
py::object getEventCollection(py::handle self) {
    return forward_port(self, tk::name<"getEventCollection">());
}
py::object clearEventCollection(py::handle self) {
    return forward_port(self, tk::name<"clearEventCollection">());
}
py::object getEventCallback(py::handle self) {
    return forward_port(self, tk::name<"getEventCallback">());
}
py::object setEventCallback(py::handle self, py::handle callback, py::handle iodd) {
    return tk::call_method(master_of(self), tk::name<"setEventCallback">(), port_of(self), callback, iodd);
}

py::object _connectReadPage1(py::handle self, py::handle args) {
    py::object items = py::reinterpret_borrow<py::object>(args);
    if (PyTuple_GET_SIZE(args.ptr()) == 0)
        items = tk::call_method(master_of(self), tk::name<"readPage1">(), port_of(self),
                     get(self, tk::name<"iodd">()));
    std::vector<py::object> four = dev::unpack(items, 4);
    const py::object& page1 = four[0];
    const py::object& cycleMs = four[3];
    set(self, tk::name<"_page1">(), page1);
    set(self, tk::name<"pdInByteLength">(), four[1]);
    set(self, tk::name<"pdOutByteLength">(), four[2]);
    set(self, tk::name<"vendorId">(), page1[tk::name<"Vendor ID">()]);
    set(self, tk::name<"deviceId">(), page1[tk::name<"Device ID">()]);
    py::object frame = page1[tk::name<"Frame Capability">()];
    set(self, tk::name<"_isduSupport">(), frame[tk::name<"IsduSupport">()]);
    if (!cycleMs.is_none()) {
        py::object secs = tk::steal(PyNumber_TrueDivide(cycleMs.ptr(), py::float_(1000.0).ptr()));
        set(self, tk::name<"_masterCycleTimeSec">(), secs);
        // The transport waits at least 232 master cycles.
        py::object minTimeout = tk::steal(PyNumber_Multiply(secs.ptr(), py::int_(232).ptr()));
        tk::call_method(self, tk::name<"_updateTimeout">(), minTimeout);
    }
    return py::none();
}

py::object driverName(py::handle cls) {
    return tk::call_method(tk::call_method(cls, tk::name<"getBaseDriverType">()), tk::name<"driverName">());
}

}  // namespace Korrin

namespace CommonDrv {

py::object hasIolink(py::handle self, py::handle) {
    if (!tk::truthy(get(self, tk::name<"_connected">())))
        return py::int_(-1);
    py::object master = master_of(self);
    py::object port = port_of(self);
    Py_ssize_t index = PyNumber_AsSsize_t(port.ptr(), PyExc_IndexError);
    if (index == -1 && PyErr_Occurred())
        throw py::error_already_set();
    // A cache not sized yet counts as an unknown mode.
    py::object mode = dev::entry_or_none(get(master, tk::name<"_portModes">()), index);
    if (mode.is_none())
        mode = tk::call_method(master, tk::name<"getPortMode">(), port);
    return tk::call_method(attr("IoddMasterDriver"), tk::name<"_hasIolink">(), mode);
}

py::object readProcessData(py::handle self) {
    require_connected(self);
    if (has_iolink_now(self) && no_pd(self, tk::name<"pdInByteLength">()))
        pd_unavailable("Process data in is not available.");
    return tk::call_method(master_of(self), tk::name<"readProcessData">(), port_of(self), stat_of(self));
}

py::object writeProcessData(py::handle self, py::handle pdOut) {
    require_connected(self);
    if (has_iolink_now(self) && no_pd(self, tk::name<"pdOutByteLength">()))
        pd_unavailable("Process data out is not available.");
    return tk::call_method(master_of(self), tk::name<"writeProcessData">(), port_of(self), pdOut,
                stat_of(self));
}

py::object transferProcessData(py::handle self, py::handle pdOut) {
    require_connected(self);
    if (no_pd(self, tk::name<"pdInByteLength">()) || no_pd(self, tk::name<"pdOutByteLength">()))
        pd_unavailable("Process data in/out is not available.");
    return tk::call_method(master_of(self), tk::name<"transferProcessData">(), port_of(self), pdOut,
                stat_of(self));
}

py::object getWriteProcessData(py::handle self) {
    require_connected(self);
    if (has_iolink_now(self) && no_pd(self, tk::name<"pdOutByteLength">()))
        pd_unavailable("Process data out is not available.");
    return tk::call_method(master_of(self), tk::name<"getWriteProcessData">(), port_of(self), stat_of(self));
}

}  // namespace CommonDrv

}  // namespace velmora::korrin
