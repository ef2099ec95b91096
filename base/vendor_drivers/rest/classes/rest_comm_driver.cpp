// Declaration of RestCommDriver, RestBaseDriver, RestIpCommDriver:
// class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/rest/rest_request.h"

namespace velmora::vendor {

// Registers the REST helpers that work without a driver instance: the static functions get the
// address and the send function as arguments, so the transport is the caller's choice.
void define_rest_comm_driver(py::module_ m) {
    namespace body = RestCommDriver;
    py::object none = py::none();
    tk::Class c(m, "RestCommDriver", {}, "REST API communication driver.");
    // Starts with the question mark that opens a URL query, so it can only follow an address that
    // has no query yet.
    c.attr("FORMAT", py::str("?format=byteArray"));
    c.attr("_httpCodes", rest_http_codes());
    // A class attribute: instances and subclasses read this one value until an assignment on them
    // hides it.
    c.attr("_tree", none);
    // One mutable dict shared through the class. Changing it in place shows in every subclass and
    // instance that has not set its own.
    c.attr("_jsonCodes", py::dict());
    {
        namespace nbody = RestCommDriver::PortStatus;
        // Nested in RestCommDriver and derived from DrvEnum, which therefore has to be in m
        // already. The class is finished before the outer one goes on.
        tk::Class n(c, "PortStatus", {m.attr("DrvEnum")}, "Port status");
        n.attr("NOT_CONNECTED", py::int_(0));
        n.attr("PREOPERATE", py::int_(1));
        n.attr("OPERATE", py::int_(2));
        n.attr("COMM_ERROR", py::int_(3));
        n.def("active", {"self"}, tk::Fn<&nbody::active>{});
        n.finish();
    }
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.def("_checkUpdateEvents", {"self", tk::arg("address") = none},
          tk::Fn<&body::_checkUpdateEvents>{});
    c.def_static("_readJsonCodes", {}, tk::Fn<&body::_readJsonCodes>{});
    c.def_static("_getMasterInfo",
                 {"address", "options", "sendRcvFnc", "stat", tk::arg("noLock") = false},
                 tk::Fn<&body::_getMasterInfo>{});
    // Up to noLock the parameters match _setTlgValue, which adds asStr at the end. Keep the two
    // lists in step, since positional callers depend on the order.
    c.def_static("_setTlgValueStr",
                 {"address", "sendRcvFnc", "adr", "stat", "value", tk::arg("auth") = none,
                  tk::arg("iodd") = none, tk::arg("noLock") = false},
                 tk::Fn<&body::_setTlgValueStr>{});
    c.def_static("_setTlgValue",
                 {"address", "sendRcvFnc", "adr", "stat", "value", tk::arg("auth") = none,
                  tk::arg("iodd") = none, tk::arg("noLock") = false, tk::arg("asStr") = false},
                 tk::Fn<&body::_setTlgValue>{});
    // Here noneCode is a required fifth argument, ahead of data, and there is no req. A positional
    // call written for _getTlg would thus put its data into noneCode.
    c.def_static("_getTlgWithNoneCode",
                 {"address", "sendRcvFnc", "adr", "stat", "noneCode", tk::arg("data") = none,
                  tk::arg("auth") = none, tk::arg("iodd") = none, tk::arg("noLock") = false,
                  tk::arg("timeout") = 0},
                 tk::Fn<&body::_getTlgWithNoneCode>{});
    c.def_static("_getTlg",
                 {"address", "sendRcvFnc", "adr", "stat", tk::arg("data") = none,
                  tk::arg("auth") = none, tk::arg("iodd") = none, tk::arg("noLock") = false,
                  tk::arg("timeout") = 0, tk::arg("req") = none},
                 "Request data and return result", tk::Fn<&body::_getTlg>{});
    c.finish();
}

// Has no base class and only a constructor; RestIpBaseDriver mixes it in between the HTTP base and
// the REST communication class.
void define_rest_base_driver(py::module_ m) {
    namespace body = RestBaseDriver;
    tk::Class c(m, "RestBaseDriver", {}, "Rest API base driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.finish();
}

void define_rest_ip_comm_driver(py::module_ m) {
    namespace body = RestIpCommDriver;
    // The order of the bases decides the lookup: a name that both define is taken from
    // RestCommDriver before IpCommDriver.
    tk::Class c(m, "RestIpCommDriver", {m.attr("RestCommDriver"), m.attr("IpCommDriver")},
                "REST API IP comm driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.finish();
}

}  // namespace velmora::vendor
