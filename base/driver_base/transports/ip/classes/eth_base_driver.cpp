// Declaration of EthBaseDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/ip/ip.h"

namespace velmora::korrin {

void define_eth_base_driver(py::module_ m) {
    namespace body = EthBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "EthBaseDriver", {}, "Ethernet base driver");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.def_static("exist", {tk::arg("searchPaths") = none},
                 "Whether the family can run here: the host interfaces found, or an error text.",
                 tk::Fn<&body::exist>{});
    c.def("refreshOptions", {"self", "options"},
          "Apply changed driver options (host interfaces, time-outs).",
          tk::Fn<&body::refreshOptions>{});
    c.finish();
}

}  // namespace velmora::korrin
