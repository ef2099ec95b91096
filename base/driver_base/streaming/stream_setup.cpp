// The common check of every master family's stream start: timed reading or
// hardware streaming, and the sample interval within the family's limits.
#include "driver_base/streaming/stream_util.h"

namespace velmora::korrin {

namespace IoddMasterDriver {

py::object _checkStreamSetup(py::handle self, py::handle sampleTimeMs, py::handle scale,
                             py::handle minDt, py::handle maxDt, py::handle minDtTimedMs,
                             py::handle timedSampling) {
    auto sample = streaming::number(sampleTimeMs);
    if (!sample)
        tk::raise_builtin(PyExc_ValueError, "Sample time should be a finite number > 0");
    auto unit = streaming::number(scale);
    auto lowest = streaming::number(minDt);
    auto highest = streaming::number(maxDt);
    auto timedLowest = streaming::number(minDtTimedMs);
    if (!unit || !lowest || !highest || !timedLowest)
        tk::raise_builtin(PyExc_ValueError, "Streaming limits should hold finite numbers");

    streaming::Choice choice = timedSampling.is_none()     ? streaming::Choice::Automatic
                               : tk::truthy(timedSampling) ? streaming::Choice::Timed
                                                           : streaming::Choice::Hardware;
    streaming::Setup setup =
        streaming::check_setup(*sample, *unit, *lowest, *highest, *timedLowest, choice);
    if (!setup.timed && unit->value.zero())
        tk::raise_builtin(PyExc_ZeroDivisionError, "float division by zero");

    py::str address = tk::str_of(get(self, "address"_n));
    using Failure = streaming::Setup::Failure;
    switch (setup.failure) {
        case Failure::None: break;
        case Failure::NotAvailable:
            tk::raise_pellisk<"NotSupportedError">(
                tk::concat({"Hardware streaming not available: "_n, address}));
        case Failure::NotImplemented:
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Hardware streaming not implemented yet: "_n, address}));
        case Failure::TooLow:
        case Failure::TooHigh: {
            bool low = setup.failure == Failure::TooLow;
            py::str limit = tk::str_of(streaming::number_object(setup.limit));
            tk::raise_pellisk<"DriverException">(tk::concat(
                {low ? "Too low sample time (min. is "_n : "Too high sample time (max. is "_n,
                 limit, " ms, hw="_n, setup.timed ? "False"_n : "True"_n, "): "_n, address}));
        }
    }

    py::object dt =
        setup.dt ? py::object(py::int_(*setup.dt)) : tk::steal(PyLong_FromDouble(setup.dt_float));
    py::object units =
        setup.timed ? py::object(py::float_(0.1)) : py::reinterpret_borrow<py::object>(scale);
    py::object effective;
    if (choice == streaming::Choice::Timed)
        effective = py::reinterpret_borrow<py::object>(timedSampling);
    else
        effective = py::bool_(setup.timed);
    return py::make_tuple(dt, units, effective);
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
