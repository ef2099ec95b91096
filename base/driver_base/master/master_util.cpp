// Helpers of the master driver core.
#include "driver_base/master/master_util.h"

namespace velmora::korrin::master {

py::object global_stat() {
    py::object stat = get(base_class(), "globalStat"_n);
    if (stat.is_none())
        tk::raise_pellisk<"DriverException">(
            "Statistics are not available: IoddBaseDriver.globalStat is not set "
            "(it is installed when velmora.base._Korrin is loaded)");
    return stat;
}

long as_long(py::handle obj) {
    long v = PyLong_AsLong(obj.ptr());
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

py::object logger_of(py::handle source) {
    if (source && tk::truthy(source))
        return get(source, "_logger"_n);
    return api_logger();
}

}  // namespace velmora::korrin::master
