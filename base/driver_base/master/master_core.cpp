// Master driver core (IoddMasterDriver): construction, state accessors,
// class-level settings and the hooks with no effect in the base.
#include "driver_base/events/master_events.h"
#include "driver_base/master/master_core.h"
#include "driver_base/master/master_util.h"

#include <optional>

namespace velmora::korrin {

using tk::call_method;

namespace {

py::object new_lock() { return call_method(master::base_class(), "getThreadingLock"_n); }

// The event polling period of a new master: the option, else the class
// default, bounded below by the minimum; a minimum of 0 switches polling off.
py::object event_check_period(py::handle self, py::handle options) {
    py::object minimum = call_method(self, "getMinEventCheckPeriod"_n);
    py::object period = call_method(options, "get"_n, "eventCheckPeriod"_n, py::none());
    if (period.is_none())
        period = call_method(self, "getDefaultEventCheckPeriod"_n);
    if (!tk::truthy(minimum))
        return minimum;
    if (tk::truthy(period) && tk::compare(period, minimum, Py_LT))
        return minimum;
    events::check_waitable_period(period);
    return period;
}

}  // namespace

namespace IoddMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle) {
    py::object none = py::none();
    py::object bridge = none;
    py::object addr = py::reinterpret_borrow<py::object>(address);
    py::object mac = none;
    int is_bridge = PyObject_IsInstance(address.ptr(), attr("IoddMasterBridge").ptr());
    if (is_bridge < 0)
        throw py::error_already_set();
    if (is_bridge) {
        bridge = addr;
        addr = get(bridge, "address"_n);
        mac = get(bridge, "mac"_n);
    }
    // Refused before any attribute exists: a family that meets the address
    // again reuses the master object it registered.
    if (tk::truthy(addr) &&
        tk::truthy(call_method(master::registry(), "checkMasterDriver"_n, addr))) {
        py::object name = call_method(self, "driverName"_n);
        tk::raise_pellisk<"DriverException">(tk::concat(
            {tk::str_of(name), " master already active for \""_n, tk::str_of(addr), "\""_n}));
    }

    set(self, "_connected"_n, Py_False);
    set(self, "_cachedBridge"_n, bridge);
    set(self, "baseDrv"_n, baseDrv);
    set(self, "address"_n, addr);
    set(self, "mac"_n, mac);
    set(self, "numPorts"_n, tk::integer<0>());
    set(self, "_masterInfo"_n, none);
    set(self, "_inspLevels"_n, py::list());
    set(self, "_portModes"_n, py::list());
    set(self, "_dioModes"_n, py::list());
    set(self, "_dioPorts"_n, py::list());
    set(self, "_nConnErr"_n, tk::integer<0>());
    set(self, "_reconnectRunning"_n, Py_False);
    set(self, "commands"_n, none);
    set(self, "_threadLock"_n, new_lock());
    set(self, "_commThreadLock"_n, none);

    py::object opts =
        options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);

    // Event state.
    set(self, "_eventCallback"_n, none);
    set(self, "_eventCallbacks"_n, none);
    set(self, "_eventCollectionSizes"_n,
        call_method(opts, "get"_n, "eventCollectionSize"_n, tk::integer<10>()));
    set(self, "_eventCollections"_n, none);
    set(self, "eventCollectionOrder"_n, attr("deque")());
    set(self, "eventCollectionFifo"_n, none);
    set(self, "_eventTimer"_n, none);
    set(self, "_eventTimerCbActive"_n, Py_False);
    set(self, "_waitEvents"_n, py::dict());
    set(self, "_waitEventRets"_n, py::dict());
    set(self, "eventOrder"_n, attr("deque")());
    set(self, "_lastEventCheckTime"_n, mod("time", "time")());
    set(self, "_eventCheckPeriod"_n, event_check_period(self, opts));

    // Process-data streaming and plot state.
    set(self, "_pdTimer"_n, none);
    set(self, "_pdIodd"_n, none);
    set(self, "_pdFile"_n, none);
    set(self, "_pdTimeFormat"_n, ""_n);
    set(self, "_pdWriter"_n, none);
    set(self, "_pdInitialTime"_n, none);
    set(self, "_pdStartTime"_n, none);
    set(self, "_pdSampleTimeMs"_n, none);
    set(self, "_pdTimedReading"_n, Py_False);
    set(self, "_pdStreamReadNamedValues"_n, none);
    set(self, "_pdPlot"_n, none);
    set(self, "_pdCallback"_n, none);
    set(self, "_pdErrors"_n, tk::integer<0>());
    set(self, "_pdPort"_n, none);
    set(self, "_pdDelta"_n, none);
    set(self, "_pdTable"_n, none);
    set(self, "_pdMaxNum"_n, tk::integer<0>());
    set(self, "_plotCanvas"_n, py::dict());
    set(self, "_plotRoot"_n, none);
    set(self, "_plotUpdateTimer"_n, none);
    set(self, "_plotDataAvail"_n, Py_False);
    set(self, "_plotQueues"_n, py::dict());
    set(self, "_plotCategories"_n, py::dict());
    set(self, "_plotMutex"_n, new_lock());
    set(self, "_plotCbAct"_n, Py_False);

    set(self, "stat"_n, none);
    return none;
}

py::object getDriverInfo(py::handle self) {
    return call_method(get(self, "baseDrv"_n), "getDriverInfo"_n);
}

py::object getDriverVersion(py::handle self) {
    py::object info = call_method(self, "getDriverInfo"_n);
    return tk::steal(PyObject_GetItem(info.ptr(), "version"_n.ptr()));
}

py::object connected(py::handle self) { return get(self, "_connected"_n); }

py::object isStreamingActive(py::handle self, py::handle port) {
    if (get(self, "_pdTimer"_n).is_none())
        return py::bool_(false);
    if (port.is_none())
        return py::bool_(true);
    return py::bool_(tk::compare(port, get(self, "_pdPort"_n), Py_EQ));
}

py::object stopAllThreads(py::handle self) {
    std::optional<py::error_already_set> failure;
    try {
        if (tk::truthy(call_method(self, "isStreamingActive"_n)))
            call_method(self, "streamProcessDataStop"_n);
    } catch (py::error_already_set& e) {
        failure = std::move(e);
    }
    // Event polling stops also when stopping the stream failed.
    if (tk::truthy(get(self, "eventCheckPeriod"_n)))
        set(self, "eventCheckPeriod"_n, tk::integer<0>());
    if (failure)
        throw *failure;
    return py::none();
}

py::object getCachedMasterInfo(py::handle self) {
    py::object info = get(self, "_masterInfo"_n);
    if (tk::truthy(info))
        return info;
    return call_method(self, "getMasterInfo"_n);
}

py::object isValid(py::handle self) { return call_method(get(self, "baseDrv"_n), "isValid"_n); }

py::object refreshOptions(py::handle, py::handle) { return py::none(); }

py::object _checkRefreshConnection(py::handle) { return py::none(); }

py::object _getStat(py::handle self, py::handle port) {
    return call_method(master::global_stat(), "getDevStatistics"_n, self, port);
}

py::object getDefaultEventCheckPeriod() { return py::float_(0.5); }
py::object getMinEventCheckPeriod() { return py::float_(0.1); }
py::object multiDataCapabilities() { tk::raise(py::handle(PyExc_NotImplementedError)); }
py::object isSpeedSlow() { return py::bool_(false); }
py::object getStreamPdInterval() { return py::int_(0); }

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
