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
        tk::raise_builtin(PyExc_ValueError,
                          "Streaming limits should hold finite numbers");

    stream::Choice choice = timedSampling.is_none()    ? stream::Choice::Automatic
                            : tk::truthy(timedSampling) ? stream::Choice::Timed
                                                        : stream::Choice::Hardware;
    stream::Setup setup =
        stream::check_setup(*sample, *unit, *lowest, *highest, *timedLowest, choice);
    if (!setup.timed && unit->value.zero())
        tk::raise_builtin(PyExc_ZeroDivisionError, "float division by zero");

    py::str address = tk::str_of(get(self, tk::name<"address">()));
    using Failure = stream::Setup::Failure;
    switch (setup.failure) {
    case Failure::None:
        break;
    case Failure::NotAvailable:
        tk::raise(tk::pellisk<"NotSupportedError">(),
                  tk::concat({tk::name<"Hardware streaming not available: ">(), address}));
    case Failure::NotImplemented:
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::name<"Hardware streaming not implemented yet: ">(), address}));
    case Failure::TooLow:
    case Failure::TooHigh: {
        bool low = setup.failure == Failure::TooLow;
        py::str limit = tk::str_of(streaming::number_object(setup.limit));
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({low ? tk::name<"Too low sample time (min. is ">()
                                      : tk::name<"Too high sample time (max. is ">(),
                                  limit, tk::name<" ms, hw=">(),
                                  setup.timed ? tk::name<"False">() : tk::name<"True">(),
                                  tk::name<"): ">(), address}));
    }
    }

    py::object dt = setup.dt ? py::object(py::int_(*setup.dt))
                             : tk::steal(PyLong_FromDouble(setup.dt_float));
    py::object units = setup.timed ? py::object(py::float_(0.1))
                                   : py::reinterpret_borrow<py::object>(scale);
    py::object effective;
    if (choice == stream::Choice::Timed)
        effective = py::reinterpret_borrow<py::object>(timedSampling);
    else
        effective = py::bool_(setup.timed);
    return py::make_tuple(dt, units, effective);
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
