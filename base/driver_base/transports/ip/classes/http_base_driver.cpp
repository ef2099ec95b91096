// Declaration of HttpBaseDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/ip/ip.h"

namespace velmora::korrin {

void define_http_base_driver(py::module_ m) {
    namespace body = HttpBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "HttpBaseDriver", {m.attr("EthBaseDriver"), m.attr("IoddBaseDriver")},
                "Http base driver.");
    define_req_mode(c);
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0, tk::arg("timeout") = 5.0},
          tk::Fn<&body::init>{});
    c.def("close", {"self"}, "Close the HTTP pools and the base driver.", tk::Fn<&body::close>{});
    c.def("isConnected", {"self", "address"}, "Whether a master address is connected.",
          tk::Fn<&body::isConnected>{});
    c.def("addConnected", {"self", "address"}, "Mark a master address connected.",
          tk::Fn<&body::addConnected>{});
    c.def("removeConnected", {"self", "address"}, "Mark a master address disconnected.",
          tk::Fn<&body::removeConnected>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none,
           tk::arg("macStart") = none},
          "Discover masters by HTTP on the given addresses or the subnets of the host interfaces; "
          "raises DriverException without the API object.",
          tk::Fn<&body::discover>{});
    c.def("initHttp", {"self", tk::arg("maxsize") = 3},
          "Make the HTTP connection pool (maxsize connections per master).",
          tk::Fn<&body::initHttp>{});
    c.def("getHttp", {"self", "addr", "headers", tk::arg("timeout") = 0},
          "HTTP GET of a path of a master; the response.", tk::Fn<&body::getHttp>{});
    c.def("postHttp", {"self", "addr", "body", "headers", tk::arg("timeout") = 0},
          "HTTP POST of a body to a path of a master; the response.", tk::Fn<&body::postHttp>{});
    c.def("deleteHttp", {"self", "addr", "body", "headers", tk::arg("timeout") = 0},
          "HTTP DELETE of a path of a master; the response.", tk::Fn<&body::deleteHttp>{});
    c.def("_reqHttp", {"self", "meth", "addr", "body", "headers", tk::arg("timeout") = 0},
          tk::Fn<&body::_reqHttp>{});
    c.def("_abortExchanges", {"self", "address", tk::arg("part") = none},
          "Cut off the exchange under way with a master (one whose URL or body holds `part`, "
          "when given) after a moment: it ends with ConnectionAbortedError.",
          tk::Fn<&body::_abortExchanges>{});
    c.def("_dropPool", {"self", "address"},
          "Close the connection pool of a master and drop it, unless a master of that address is "
          "open on this driver or a request to it is under way.",
          tk::Fn<&body::_dropPool>{});
    c.def("_sendRcv",
          {"self", "address", "adr", "data", tk::arg("stat") = none, tk::arg("auth") = none,
           tk::arg("noLock") = false, tk::arg("timeout") = 0, tk::arg("wait") = 0,
           tk::arg("req") = none},
          tk::Fn<&body::_sendRcv>{});
    c.def_static("_getBroadcastIP", {"ipAddr", "netmask"}, tk::Fn<&body::_getBroadcastIP>{});
    c.def_static("_checkMacs",
                 {"ipaddr", "rng", tk::arg("blacklist") = none, tk::arg("maxNumParallel") = 32},
                 tk::Fn<&body::_checkMacs>{});
    c.def_static("_macThreadId", {"addr", "macs", "sema"}, tk::Fn<&body::_macThreadId>{});
    c.def_static("_getMac", {"addr"}, tk::Fn<&body::_getMac>{});
    c.def("_checkPing",
          {"self", "ipaddrs", tk::arg("blacklist") = none, tk::arg("maxNumParallel") = 32},
          tk::Fn<&body::_checkPing>{});
    c.def("_pingThreadId", {"self", "addr", "infos", "blacklist", "sema"},
          tk::Fn<&body::_pingThreadId>{});
    c.finish();
}

}  // namespace velmora::korrin
