// Declaration of DbgThreadingLock: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/framework/base_driver.h"

namespace velmora::korrin {

void define_dbg_threading_lock(py::module_ m) {
    namespace body = DbgThreadingLock;
    py::object none = py::none();
    tk::Class c(m, "DbgThreadingLock", {}, "Debug threading lock");
    c.attr("_logFile", none);
    c.attr("_cnt", py::int_(0));
    c.def("__init__", {"self"}, nullptr, tk::Fn<&body::init>{});
    c.def("acquire", {"self", tk::arg("blocking") = true, tk::arg("timeout") = -1},
          nullptr, tk::Fn<&body::acquire>{});
    c.def("release", {"self"}, nullptr, tk::Fn<&body::release>{});
    c.def("locked", {"self"}, nullptr, tk::Fn<&body::locked>{});
    c.def("__enter__", {"self"}, nullptr, tk::Fn<&body::enter>{});
    c.def("__exit__", {"self", "type", "value", "traceback"}, nullptr, tk::Fn<&body::exit>{});
    c.def("_writeLog", {"self", "text"}, nullptr, tk::Fn<&body::_writeLog>{});
    c.def_static("_initialize", {}, nullptr, tk::Fn<&body::_initialize>{});
    c.def_static("_getName", {"name"}, nullptr, tk::Fn<&body::_getName>{});
    c.def_static("close", {}, nullptr, tk::Fn<&body::close>{});
    c.finish();
}

}  // namespace velmora::korrin
