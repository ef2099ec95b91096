// Simulated master core: the generated process-data stream, the event and
// process-data status of the ports, and the data-storage records.
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet {
namespace {

using namespace master;

py::object pair(long ret, py::handle ms) { return py::make_tuple(py::int_(ret), ms); }

// (0, 0, 0, [], {}, 0): new containers every time.
py::object empty_record() {
    py::handle zero = tk::integer<0>();
    return py::make_tuple(zero, zero, zero, py::list(), py::dict(), zero);
}

}  // namespace

namespace SimMasterCore {

py::object getStreamingSpec(py::handle) {
    static PyObject* spec = py::make_tuple(1, 10, 2550, 0.5).release().ptr();
    return py::reinterpret_borrow<py::object>(spec);
}

py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    tk::call_method(self, "checkValid"_n);
    if (tk::compare(sampleTimeMs, tk::integer<0>(), Py_LE))
        return pair(1, tk::integer<0>());
    if (!get(self, "_pdStreamTimer"_n).is_none())
        return pair(2, tk::integer<0>());

    py::tuple spec = tk::steal(PySequence_Tuple(tk::call_method(self, "getStreamingSpec"_n).ptr()));
    if (spec.size() != 4)
        tk::raise_builtin(PyExc_ValueError, "Streaming limits should hold four items");
    py::object spec_scale = spec[0], minDt = spec[1], maxDt = spec[2], minDtTimedMs = spec[3];
    py::tuple setup = tk::steal(
        PySequence_Tuple(tk::call_method(self, "_checkStreamSetup"_n, sampleTimeMs, spec_scale,
                                         minDt, maxDt, minDtTimedMs, timedSampling)
                             .ptr()));
    if (setup.size() != 3)
        tk::raise_builtin(PyExc_ValueError, "Stream set-up should answer three items");
    py::object dt = setup[0], scale = setup[1];
    py::object ms = tk::steal(PyNumber_Multiply(dt.ptr(), scale.ptr()));
    if (tk::truthy(setup[2]))
        return pair(-1, ms);  // timed reading: the stream code reads the port itself

    set(self, "_pdPort"_n, port);
    set(self, "_pdStreamData"_n, tk::call(get(attr<"queue">(), "Queue"_n)));
    py::str name = tk::concat(
        {"SimPdStream ('"_n, tk::str_of(get(self, "address"_n)), "', "_n, tk::str_of(port), ")"_n});
    py::object interval = tk::steal(PyNumber_TrueDivide(dt.ptr(), py::int_(1000).ptr()));
    // Without an API object no generator is made: _pdStreamTimer stays none,
    // so a later start is not refused.
    py::object timer = tk::call(tk::pellisk<"RepeatTimer">(), name, interval,
                                get(self, "_pdGenStreamTimerCallback"_n), tk::api_logger_strict());
    set(self, "_pdStreamTimer"_n, timer);
    tk::call_method(timer, "start"_n);
    return pair(0, ms);
}

void _pdGenStreamTimerCallback(py::handle self) {
    py::object queue = get(self, "_pdStreamData"_n);
    py::object port = get(self, "_pdPort"_n);
    if (port.is_none())
        return;  // a run that began as the stream stopped
    py::object sample;
    try {
        sample = tk::call_method(self, "readProcessData"_n, port, Py_None);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        // The stream ends cleanly: the end marker tells the reader, and this
        // generator makes no further runs.
        if (py::object logger = api_logger())
            tk::call_method(logger, "error"_n, "%s: simulated process data stream ended: %s"_n,
                            get(self, "address"_n), tk::str_of(e.value()));
        tk::call_method(queue, "put"_n, Py_None);
        py::object timer = get(self, "_pdStreamTimer"_n);
        if (!timer.is_none())
            tk::call_method(timer, "cancel"_n);
        return;
    }
    tk::call_method(queue, "put"_n, sample);
}

py::object parseStreamProcessDataCmd(py::handle self, py::handle, py::handle finish) {
    py::object queue = get(self, "_pdStreamData"_n);
    if (tk::truthy(finish) && tk::truthy(tk::call_method(queue, "empty"_n)))
        return py::none();
    return tk::call_method(queue, "get_nowait"_n);
}

void streamProcessDataStopCmd(py::handle self) {
    tk::call_method(self, "checkValid"_n);
    py::object timer = get(self, "_pdStreamTimer"_n);
    if (timer.is_none())
        return;
    tk::call_method(get(self, "_pdStreamData"_n), "put"_n, Py_None);
    tk::call_method(timer, "cancel"_n);
    set(self, "_pdStreamTimer"_n, Py_None);
    set(self, "_pdPort"_n, Py_None);
}

py::object readEvent(py::handle, py::handle, py::handle) {
    tk::raise_pellisk<"NotSupportedBySimDeviceException">();
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    if (port.is_none()) {
        py::list flags;
        std::int64_t n = tk::as_int64(get(self, "numPorts"_n));
        for (std::int64_t p = 0; p < n; ++p)
            flags.append(tk::call_method(self, "getStatusEventAvailable"_n, py::int_(p)));
        return flags;
    }
    py::object status = entry(get(self, "evPdOutStatus"_n), port);
    return tk::steal(PySequence_GetItem(status.ptr(), 0));
}

py::object getStatusPdInvalid(py::handle self, py::handle port) {
    if (!tk::contains(tk::call_method(self, "getSimDevicePorts"_n), port))
        return py::bool_(true);
    return tk::call_method(tk::call_method(self, "_getSimDev"_n, port), "getStatusPdInvalid"_n);
}

py::object getDataStorage(py::handle self, py::handle port, py::handle) {
    tk::call_method(self, "checkValid"_n);
    py::object record = entry(get(self, "_dataStorage"_n), port);
    if (!tk::truthy(record))
        return empty_record();
    return record;
}

void setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                    py::handle chksum, py::handle indexList, py::handle dsdata, py::handle ds0,
                    py::handle) {
    tk::call_method(self, "checkValid"_n);
    set_entry(get(self, "_dataStorage"_n), port,
              py::make_tuple(vid, did, chksum, indexList, dsdata, ds0));
}

py::object _isDsEnabled(py::handle self, py::handle port) {
    return py::bool_(
        tk::compare(tk::call_method(self, "_getDsConfig"_n, port), tk::integer<0>(), Py_GT));
}

py::object _isDsInvalid(py::handle self, py::handle dsCfg, py::handle port) {
    if (!tk::truthy(tk::call_method(dsCfg, "hasUpOrDownload"_n)))
        return py::bool_(false);
    return py::bool_(entry(get(self, "_dataStorage"_n), port).is_none());
}

py::object _getDsConfig(py::handle self, py::handle port) {
    return entry(get(self, "_cfgDsMode"_n), port);
}

}  // namespace SimMasterCore
}  // namespace velmora::mavvet
