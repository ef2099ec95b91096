// Declaration of RestIp: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/rest/rest_master.h"

namespace velmora::vendor {

// The class has to be in m under exactly this name, because finish_module looks up "RestIp" for
// the driver list.
void define_rest_ip(py::module_ m) {
    namespace body = RestIp;
    py::object none = py::none();
    tk::Class c(m, "RestIp", {m.attr("CommonDrv")}, "REST API IP driver.");
    // All three arguments are required here, the iodd too, whereas connect and disconnect default
    // theirs to None.
    c.def("__init__", {"self", "master", "port", "iodd"}, tk::Fn<&body::init>{});
    c.def("connected", {"self"}, tk::Fn<&body::connected>{});
    c.def("disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          tk::Fn<&body::disconnect>{});
    c.def("connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
          tk::Fn<&body::connect>{});
    // Subindex 0 addresses the whole parameter in IO-Link, so a read without subIdx asks for the
    // complete index, not for its first element.
    c.def("read",
          {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
           tk::arg("data") = none},
          tk::Fn<&body::read>{});
    // The parameter list comes from a helper of the master layer, so a change there alters this
    // signature too and the body has to follow it.
    c.def("write", korrin::master::device_write(), tk::Fn<&body::write>{});
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def("_updateTimeout", {"self", "minTimeout"}, tk::Fn<&body::_updateTimeout>{});
    c.def("__repr__", {"self"}, "Returns the object data in JSON format", tk::Fn<&body::repr>{});
    // Static, as is getMasterDriverType, so the driver class can be asked for its related types
    // before a port object exists.
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
