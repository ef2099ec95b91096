// Declaration of BleMasterDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/master/idle_master.h"
#include "driver_base/transports/ble/ble.h"

namespace velmora::korrin {

void define_ble_master_driver(py::module_ m) {
    namespace body = BleMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "BleMasterDriver", {}, "Bluetooth LE master driver");
    c.attr("_minConnectTimeout", py::float_(41.0));
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("hasConnectionError", {"self"}, "Whether the Bluetooth LE connection is lost.",
          tk::Fn<&body::hasConnectionError>{});
    def_hybrid(
        c, "reconnect",
        {"self", tk::arg("options") = none, tk::kwonly("retries") = 0, tk::kwonly("delay") = 3.0},
        "Reconnect the master, retrying retries times delay seconds apart.",
        tk::Fn<&body::reconnect>{});
    master::guard_place(c);
    abstract(c, "_devDisconnectedCb", {"self", "client"});
    // Abstract coroutines: awaiting them raises NotImplementedAbstract.
    c.def("_initAfterConnect", {"self", "client"}, [](py::handle, py::handle) -> tk::Coro {
        raise_abstract();
        co_return py::none();
    });
    c.def("_cleanupBeforeDisonnect", {"self", "client"}, [](py::handle, py::handle) -> tk::Coro {
        raise_abstract();
        co_return py::none();
    });
    c.finish();
}

}  // namespace velmora::korrin
