// Simulated master core: the generated process-data stream, the event and
// process-data status of the ports, and the data-storage records.
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet {
namespace {

using namespace simmaster;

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
    tk::call_method(self, tk::name<"checkValid">());
    if (tk::compare(sampleTimeMs, tk::integer<0>(), Py_LE))
        return pair(1, tk::integer<0>());
    if (!get(self, tk::name<"_pdStreamTimer">()).is_none())
        return pair(2, tk::integer<0>());

    py::tuple spec = tk::steal(PySequence_Tuple(tk::call_method(self, tk::name<"getStreamingSpec">()).ptr()));
    if (spec.size() != 4)
        tk::raise_builtin(PyExc_ValueError, "Streaming limits should hold four items");
    py::object spec_scale = spec[0], minDt = spec[1], maxDt = spec[2], minDtTimedMs = spec[3];
    py::tuple setup = tk::steal(PySequence_Tuple(
        tk::call_method(self, tk::name<"_checkStreamSetup">(), sampleTimeMs, spec_scale, minDt, maxDt,
                        minDtTimedMs, timedSampling)
            .ptr()));
    if (setup.size() != 3)
        tk::raise_builtin(PyExc_ValueError, "Stream set-up should answer three items");
    py::object dt = setup[0], scale = setup[1];
    py::object ms = tk::steal(PyNumber_Multiply(dt.ptr(), scale.ptr()));
    if (tk::truthy(setup[2]))
        return pair(-1, ms);  // timed reading: the stream code reads the port itself

    set(self, tk::name<"_pdPort">(), port);
    set(self, tk::name<"_pdStreamData">(), tk::call(get(attr<"queue">(), tk::name<"Queue">())));
    py::str name = tk::concat({tk::name<"SimPdStream ('">(), tk::str_of(get(self, tk::name<"address">())),
                           tk::name<"', ">(), tk::str_of(port), tk::name<")">()});
    py::object interval = tk::steal(PyNumber_TrueDivide(dt.ptr(), py::int_(1000).ptr()));
    // Without an API object no generator is made: _pdStreamTimer stays none,
    // so a later start is not refused.
    py::object timer = tk::call(tk::pellisk<"RepeatTimer">(), name, interval,
                                get(self, tk::name<"_pdGenStreamTimerCallback">()),
                                tk::api_logger_strict());
    set(self, tk::name<"_pdStreamTimer">(), timer);
    tk::call_method(timer, tk::name<"start">());
    return pair(0, ms);
}

void _pdGenStreamTimerCallback(py::handle self) {
    py::object queue = get(self, tk::name<"_pdStreamData">());
    py::object port = get(self, tk::name<"_pdPort">());
    if (port.is_none())
        return;  // a run that began as the stream stopped
    py::object sample;
    try {
        sample = tk::call_method(self, tk::name<"readProcessData">(), port, Py_None);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        // The stream ends cleanly: the end marker tells the reader, and this
        // generator makes no further runs.
        if (py::object logger = api_logger())
            tk::call_method(logger, tk::name<"error">(),
                 tk::name<"%s: simulated process data stream ended: %s">(),
                 get(self, tk::name<"address">()), tk::str_of(e.value()));
        tk::call_method(queue, tk::name<"put">(), Py_None);
        py::object timer = get(self, tk::name<"_pdStreamTimer">());
        if (!timer.is_none())
            tk::call_method(timer, tk::name<"cancel">());
        return;
    }
    tk::call_method(queue, tk::name<"put">(), sample);
}

py::object parseStreamProcessDataCmd(py::handle self, py::handle, py::handle finish) {
    py::object queue = get(self, tk::name<"_pdStreamData">());
    if (tk::truthy(finish) && tk::truthy(tk::call_method(queue, tk::name<"empty">())))
        return py::none();
    return tk::call_method(queue, tk::name<"get_nowait">());
}

void streamProcessDataStopCmd(py::handle self) {
    tk::call_method(self, tk::name<"checkValid">());
    py::object timer = get(self, tk::name<"_pdStreamTimer">());
    if (timer.is_none())
        return;
    tk::call_method(get(self, tk::name<"_pdStreamData">()), tk::name<"put">(), Py_None);
    tk::call_method(timer, tk::name<"cancel">());
    set(self, tk::name<"_pdStreamTimer">(), Py_None);
    set(self, tk::name<"_pdPort">(), Py_None);
}

py::object readEvent(py::handle, py::handle, py::handle) {
    tk::raise(tk::pellisk<"NotSupportedBySimDeviceException">());
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    if (port.is_none()) {
        py::list flags;
        std::int64_t n = tk::as_int64(get(self, tk::name<"numPorts">()));
        for (std::int64_t p = 0; p < n; ++p)
            flags.append(tk::call_method(self, tk::name<"getStatusEventAvailable">(), py::int_(p)));
        return flags;
    }
    py::object status = entry(get(self, tk::name<"evPdOutStatus">()), port);
    return tk::steal(PySequence_GetItem(status.ptr(), 0));
}

py::object getStatusPdInvalid(py::handle self, py::handle port) {
    if (!tk::contains(tk::call_method(self, tk::name<"getSimDevicePorts">()), port))
        return py::bool_(true);
    return tk::call_method(tk::call_method(self, tk::name<"_getSimDev">(), port), tk::name<"getStatusPdInvalid">());
}

py::object getDataStorage(py::handle self, py::handle port, py::handle) {
    tk::call_method(self, tk::name<"checkValid">());
    py::object record = entry(get(self, tk::name<"_dataStorage">()), port);
    if (!tk::truthy(record))
        return empty_record();
    return record;
}

void setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                    py::handle chksum, py::handle indexList, py::handle dsdata, py::handle ds0,
                    py::handle) {
    tk::call_method(self, tk::name<"checkValid">());
    set_entry(get(self, tk::name<"_dataStorage">()), port,
              py::make_tuple(vid, did, chksum, indexList, dsdata, ds0));
}

py::object _isDsEnabled(py::handle self, py::handle port) {
    return py::bool_(tk::compare(tk::call_method(self, tk::name<"_getDsConfig">(), port), tk::integer<0>(),
                                 Py_GT));
}

py::object _isDsInvalid(py::handle self, py::handle dsCfg, py::handle port) {
    if (!tk::truthy(tk::call_method(dsCfg, tk::name<"hasUpOrDownload">())))
        return py::bool_(false);
    return py::bool_(entry(get(self, tk::name<"_dataStorage">()), port).is_none());
}

py::object _getDsConfig(py::handle self, py::handle port) {
    return entry(get(self, tk::name<"_cfgDsMode">()), port);
}

}  // namespace SimMasterCore
}  // namespace velmora::mavvet
