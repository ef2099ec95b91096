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
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.def("acquire", {"self", tk::arg("blocking") = true, tk::arg("timeout") = -1},
          "Take the lock (as threading.Lock.acquire), recording the holder in the lock debug log.",
          tk::Fn<&body::acquire>{});
    c.def("release", {"self"}, "Release the lock, recording it in the lock debug log.",
          tk::Fn<&body::release>{});
    c.def("locked", {"self"}, "Whether the lock is held.", tk::Fn<&body::locked>{});
    c.def("__enter__", {"self"}, tk::Fn<&body::enter>{});
    c.def("__exit__", {"self", "type", "value", "traceback"}, tk::Fn<&body::exit>{});
    c.def("_writeLog", {"self", "text"}, tk::Fn<&body::_writeLog>{});
    c.def_static("_initialize", {}, tk::Fn<&body::_initialize>{});
    c.def_static("_getName", {"name"}, tk::Fn<&body::_getName>{});
    c.def_static("close", {}, "Close the lock debug log.", tk::Fn<&body::close>{});
    c.finish();
}

}  // namespace velmora::korrin
