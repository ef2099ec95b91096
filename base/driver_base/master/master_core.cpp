// Master driver core (IoddMasterDriver): construction, state accessors,
// class-level settings and the hooks with no effect in the base.
#include "driver_base/master/master_core.h"
#include "driver_base/master/master_util.h"

#include <optional>

namespace velmora::korrin {

using tk::call_method;

namespace {

py::object new_lock() { return call_method(master::base_class(), tk::name<"getThreadingLock">()); }

// The event polling period of a new master: the option, else the class
// default, bounded below by the minimum; a minimum of 0 switches polling off.
py::object event_check_period(py::handle self, py::handle options) {
    py::object minimum = call_method(self, tk::name<"getMinEventCheckPeriod">());
    py::object period =
        call_method(options, tk::name<"get">(), tk::name<"eventCheckPeriod">(), py::none());
    if (period.is_none())
        period = call_method(self, tk::name<"getDefaultEventCheckPeriod">());
    if (!tk::truthy(minimum))
        return minimum;
    if (tk::truthy(period) && tk::compare(period, minimum, Py_LT))
        return minimum;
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
        addr = get(bridge, tk::name<"address">());
        mac = get(bridge, tk::name<"mac">());
    }
    // Refused before any attribute exists: a family that meets the address
    // again reuses the master object it registered.
    if (tk::truthy(addr) &&
        tk::truthy(call_method(master::registry(), tk::name<"checkMasterDriver">(), addr))) {
        py::object name = call_method(self, tk::name<"driverName">());
        tk::raise(tk::pellisk("DriverException"),
                  tk::concat({tk::str_of(name), tk::name<" master already active for \"">(),
                                  tk::str_of(addr), tk::name<"\"">()}));
    }

    set(self, tk::name<"_connected">(), Py_False);
    set(self, tk::name<"_cachedBridge">(), bridge);
    set(self, tk::name<"baseDrv">(), baseDrv);
    set(self, tk::name<"address">(), addr);
    set(self, tk::name<"mac">(), mac);
    set(self, tk::name<"numPorts">(), tk::integer<0>());
    set(self, tk::name<"_masterInfo">(), none);
    set(self, tk::name<"_inspLevels">(), py::list());
    set(self, tk::name<"_portModes">(), py::list());
    set(self, tk::name<"_dioModes">(), py::list());
    set(self, tk::name<"_dioPorts">(), py::list());
    set(self, tk::name<"_nConnErr">(), tk::integer<0>());
    set(self, tk::name<"_reconnectRunning">(), Py_False);
    set(self, tk::name<"commands">(), none);
    set(self, tk::name<"_threadLock">(), new_lock());
    set(self, tk::name<"_commThreadLock">(), none);

    py::object opts = options.is_none() ? py::object(py::dict())
                                        : py::reinterpret_borrow<py::object>(options);

    // Event state.
    set(self, tk::name<"_eventCallback">(), none);
    set(self, tk::name<"_eventCallbacks">(), none);
    set(self, tk::name<"_eventCollectionSizes">(),
        call_method(opts, tk::name<"get">(), tk::name<"eventCollectionSize">(), tk::integer<10>()));
    set(self, tk::name<"_eventCollections">(), none);
    set(self, tk::name<"eventCollectionOrder">(), attr("deque")());
    set(self, tk::name<"eventCollectionFifo">(), none);
    set(self, tk::name<"_eventTimer">(), none);
    set(self, tk::name<"_eventTimerCbActive">(), Py_False);
    set(self, tk::name<"_waitEvents">(), py::dict());
    set(self, tk::name<"_waitEventRets">(), py::dict());
    set(self, tk::name<"eventOrder">(), attr("deque")());
    set(self, tk::name<"_lastEventCheckTime">(), mod("time", "time")());
    set(self, tk::name<"_eventCheckPeriod">(), event_check_period(self, opts));

    // Process-data streaming and plot state.
    set(self, tk::name<"_pdTimer">(), none);
    set(self, tk::name<"_pdIodd">(), none);
    set(self, tk::name<"_pdFile">(), none);
    set(self, tk::name<"_pdTimeFormat">(), tk::name<"">());
    set(self, tk::name<"_pdWriter">(), none);
    set(self, tk::name<"_pdInitialTime">(), none);
    set(self, tk::name<"_pdStartTime">(), none);
    set(self, tk::name<"_pdSampleTimeMs">(), none);
    set(self, tk::name<"_pdTimedReading">(), Py_False);
    set(self, tk::name<"_pdStreamReadNamedValues">(), none);
    set(self, tk::name<"_pdPlot">(), none);
    set(self, tk::name<"_pdCallback">(), none);
    set(self, tk::name<"_pdErrors">(), tk::integer<0>());
    set(self, tk::name<"_pdPort">(), none);
    set(self, tk::name<"_pdDelta">(), none);
    set(self, tk::name<"_pdTable">(), none);
    set(self, tk::name<"_pdMaxNum">(), tk::integer<0>());
    set(self, tk::name<"_plotCanvas">(), py::dict());
    set(self, tk::name<"_plotRoot">(), none);
    set(self, tk::name<"_plotUpdateTimer">(), none);
    set(self, tk::name<"_plotDataAvail">(), Py_False);
    set(self, tk::name<"_plotQueues">(), py::dict());
    set(self, tk::name<"_plotCategories">(), py::dict());
    set(self, tk::name<"_plotMutex">(), new_lock());
    set(self, tk::name<"_plotCbAct">(), Py_False);

    set(self, tk::name<"stat">(), none);
    return none;
}

py::object getDriverInfo(py::handle self) {
    return call_method(get(self, tk::name<"baseDrv">()), tk::name<"getDriverInfo">());
}

py::object getDriverVersion(py::handle self) {
    py::object info = call_method(self, tk::name<"getDriverInfo">());
    return tk::steal(PyObject_GetItem(info.ptr(), tk::name<"version">().ptr()));
}

py::object connected(py::handle self) { return get(self, tk::name<"_connected">()); }

py::object isStreamingActive(py::handle self, py::handle port) {
    if (get(self, tk::name<"_pdTimer">()).is_none())
        return py::bool_(false);
    if (port.is_none())
        return py::bool_(true);
    return py::bool_(tk::compare(port, get(self, tk::name<"_pdPort">()), Py_EQ));
}

py::object stopAllThreads(py::handle self) {
    std::optional<py::error_already_set> failure;
    try {
        if (tk::truthy(call_method(self, tk::name<"isStreamingActive">())))
            call_method(self, tk::name<"streamProcessDataStop">());
    } catch (py::error_already_set& e) {
        failure = std::move(e);
    }
    // Event polling stops also when stopping the stream failed.
    if (tk::truthy(get(self, tk::name<"eventCheckPeriod">())))
        set(self, tk::name<"eventCheckPeriod">(), tk::integer<0>());
    if (failure)
        throw *failure;
    return py::none();
}

py::object getCachedMasterInfo(py::handle self) {
    py::object info = get(self, tk::name<"_masterInfo">());
    if (tk::truthy(info))
        return info;
    return call_method(self, tk::name<"getMasterInfo">());
}

py::object isValid(py::handle self) {
    return call_method(get(self, tk::name<"baseDrv">()), tk::name<"isValid">());
}

py::object refreshOptions(py::handle, py::handle) { return py::none(); }

py::object _checkRefreshConnection(py::handle) { return py::none(); }

py::object _getStat(py::handle self, py::handle port) {
    return call_method(master::global_stat(), tk::name<"getDevStatistics">(), self, port);
}

py::object getDefaultEventCheckPeriod() { return py::float_(0.5); }
py::object getMinEventCheckPeriod() { return py::float_(0.1); }
py::object multiDataCapabilities() { tk::raise(py::handle(PyExc_NotImplementedError)); }
py::object isSpeedSlow() { return py::bool_(false); }
py::object getStreamPdInterval() { return py::int_(0); }

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
