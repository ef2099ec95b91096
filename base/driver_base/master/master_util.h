// Small helpers shared by the translation units of the master driver core:
// the registry, the statistics, integers, chained errors and the logger of a
// call.
#pragma once

#include "driver_base/korrin_base.h"
#include "toolkit/blocking.h"

namespace velmora::master {}

namespace velmora::korrin::master {

// The area's pure logic (codec/ds_blob.h) under the same name.
using namespace velmora::master;

// IoddBaseDriver and IoddMasterDriver, looked up at call time.
inline py::object base_class() { return attr("IoddBaseDriver"); }
inline py::object master_class() { return attr("IoddMasterDriver"); }

// IoddBaseDriver.commonDrivers, the registry of the process.
inline py::object registry() { return get(base_class(), "commonDrivers"_n); }

// IoddBaseDriver.globalStat; a clear error while no statistics are installed.
py::object global_stat();

// The integer value of obj, which must be an int (overflow is an error).
long as_long(py::handle obj);

// The logger that a step writes to: `source._logger` when source is true,
// else that of the API object (CommonDriverManager.iodd); null when neither
// is set.
py::object logger_of(py::handle source);

// Whether master `self` is torn down: the base driver closing or closed (its
// `_active` cleared as its close begins), or the master's disconnect under
// way on another thread (tk::torn_down). The master's timer `timer` (its
// stream's or its event check's), which calls this as it runs, then reads
// nothing more: it is cancelled, so that its thread ends even where the
// teardown could not stop it.
inline bool torn_down(py::handle self, py::handle timer) {
    py::object base = tk::optional_attr(self, "baseDrv"_n);
    py::object active =
        base && !base.is_none() ? tk::optional_attr(base, "_active"_n) : py::object();
    if ((!active || active.ptr() != Py_False) && !tk::torn_down(self))
        return false;
    if (!timer.is_none())
        tk::call_method(timer, "cancel"_n);
    return true;
}

}  // namespace velmora::korrin::master
