// Declaration of BalluffMasterDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/tmg/tmg_ip.h"

namespace velmora::vendor {

void define_balluff_master_driver(py::module_ m) {
    namespace body = BalluffMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "BalluffMasterDriver", {m.attr("TmgIpMasterDriver")},
                "Balluff webserver master.");
    py::object BalluffMasterCommandsV1;
    {
        namespace nbody = BalluffMasterDriver::BalluffMasterCommandsV1;
        tk::Class n(c, "BalluffMasterCommandsV1",
                    {m.attr("TmgIpMasterDriver").attr("TmgIpMasterCommands")},
                    "Balluff V1 master commands additionally to the VAV-OD master commands.");
        n.def(
            "configNames",
            {"self", tk::arg("name") = none, tk::arg("location") = none, tk::arg("contact") = none},
            tk::Fn<&nbody::configNames>{});
        n.def("login", {"self", "password"}, tk::Fn<&nbody::login>{});
        n.def("logout", {"self"}, tk::Fn<&nbody::logout>{});
        n.def("reboot", {"self", "user", "password"}, tk::Fn<&nbody::reboot>{});
        n.def("getLog", {"self"}, tk::Fn<&nbody::getLog>{});
        n.def("clearLog", {"self"}, tk::Fn<&nbody::clearLog>{});
        n.def("getStatus", {"self", tk::arg("decode") = true}, tk::Fn<&nbody::getStatus>{});
        BalluffMasterCommandsV1 = n.finish();
    }
    {
        namespace nbody = BalluffMasterDriver::BalluffMasterCommandsV2;
        tk::Class n(c, "BalluffMasterCommandsV2", {BalluffMasterCommandsV1},
                    "Balluff V2 master commands additionally to V1.");
        n.def("getRTC", {"self", tk::arg("format") = py::str("%Y-%m-%d %H:%M:%S")},
              tk::Fn<&nbody::getRTC>{});
        n.finish();
    }
    c.def("__init__",
          {"self", "baseDrv", tk::arg("address") = none, tk::arg("options") = none,
           tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("getDriverInfo", {"self"}, tk::Fn<&body::getDriverInfo>{});
    c.def("getMasterWebServerInfo", {"self"}, tk::Fn<&body::getMasterWebServerInfo>{});
    c.def("getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    c.def("_getHtml",
          {"self", "addr", tk::arg("encoding") = py::str("UTF-8"),
           tk::arg("errors") = py::str("strict")},
          tk::Fn<&body::_getHtml>{});
    c.def("_postHtmlRaw", {"self", "addr", "data", tk::arg("auth") = none},
          tk::Fn<&body::_postHtmlRaw>{});
    c.def("_postHtml", {"self", "addr", "data", tk::arg("auth") = none},
          tk::Fn<&body::_postHtml>{});
    c.def("_getJson", {"self", "addr"}, tk::Fn<&body::_getJson>{});
    c.def_static("_findLineData",
                 {"lines", "name", "addLines", "prefix", "suffix", tk::arg("maxLines") = 3},
                 tk::Fn<&body::_findLineData>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.finish();
}

}  // namespace velmora::vendor
