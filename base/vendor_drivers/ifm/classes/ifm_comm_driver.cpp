// Declaration of IfmCommDriver, IfmBaseDriver: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

void define_ifm_comm_driver(py::module_ m) {
    namespace body = IfmCommDriver;
    py::object none = py::none();
    tk::Class c(m, "IfmCommDriver", {}, "ifm communication driver.");
    {
        tk::Class n(c, "Duration", {m.attr("DrvStrEnum")},
                    "Value or notifiction duration.\n"
                    "LIFETIME: Value remains valid even after restart of the device\n"
                    "UPTIME: Value is saved until the next restart of the device\n"
                    "ONCE: Notifiction only: send only one notification, user must\n"
                    "      unsubscribe immediately");
        n.attr("LIFETIME", py::str("lifetime"));
        n.attr("UPTIME", py::str("uptime"));
        n.attr("ONCE", py::str("once"));
        n.finish();
    }
    {
        namespace nbody = IfmCommDriver::PortStatus;
        tk::Class n(c, "PortStatus", {m.attr("DrvEnum")}, "Port status");
        n.attr("NOT_CONNECTED", py::int_(0));
        n.attr("PREOPERATE", py::int_(1));
        n.attr("OPERATE", py::int_(2));
        n.attr("COMM_ERROR", py::int_(3));
        n.def("active", {"self"}, tk::Fn<&nbody::active>{});
        n.finish();
    }
    c.def("_checkUpdateEvents", {"self", tk::arg("address") = none},
          tk::Fn<&body::_checkUpdateEvents>{});
    c.def_static("_getTagInfo",
                 {"address", "tree", "sendRcvFnc", "stat", tk::arg("noLock") = false},
                 tk::Fn<&body::_getTagInfo>{});
    c.def_static("_getMasterInfo",
                 {"address", "tree", "options", "sendRcvFnc", "stat", tk::arg("noLock") = false},
                 tk::Fn<&body::_getMasterInfo>{});
    c.def_static("_getTlgValue",
                 {"address", "sendRcvFnc", "adr", "stat", tk::arg("data") = none,
                  tk::arg("auth") = none, tk::arg("cid") = -1, tk::arg("iodd") = none,
                  tk::arg("noLock") = false, tk::arg("timeout") = 0},
                 tk::Fn<&body::_getTlgValue>{});
    c.def_static("_getTlgMulti",
                 {"address", "sendRcvFnc", "adrs", "stat", tk::arg("auth") = none,
                  tk::arg("cid") = -1, tk::arg("base") = py::str(""), tk::arg("strip") = none,
                  tk::arg("iodd") = none, tk::arg("noLock") = false},
                 tk::Fn<&body::_getTlgMulti>{});
    c.def_static("_getTlgData",
                 {"address", "sendRcvFnc", "adr", "stat", tk::arg("data") = none,
                  tk::arg("auth") = none, tk::arg("cid") = -1, tk::arg("iodd") = none,
                  tk::arg("noLock") = false, tk::arg("timeout") = 0},
                 tk::Fn<&body::_getTlgData>{});
    c.def_static("_setTlgValueStr",
                 {"address", "sendRcvFnc", "adr", "stat", "value", tk::arg("auth") = none,
                  tk::arg("cid") = -1, tk::arg("duration") = none, tk::arg("iodd") = none,
                  tk::arg("noLock") = false},
                 tk::Fn<&body::_setTlgValueStr>{});
    c.def_static("_setTlgValue",
                 {"address", "sendRcvFnc", "adr", "stat", "value", tk::arg("auth") = none,
                  tk::arg("cid") = -1, tk::arg("duration") = none, tk::arg("iodd") = none,
                  tk::arg("noLock") = false, tk::arg("asStr") = false},
                 tk::Fn<&body::_setTlgValue>{});
    c.def_static("_getSubscriptionInfo",
                 {"address", "sendRcvFnc", "adr", "stat", "callback", tk::arg("auth") = none,
                  tk::arg("cid") = -1},
                 tk::Fn<&body::_getSubscriptionInfo>{});
    c.def_static("_subscribe",
                 {"address", "sendRcvFnc", "adr", "stat", "callback", "datatosend",
                  tk::arg("auth") = none, tk::arg("cid") = -1, tk::arg("duration") = none},
                 tk::Fn<&body::_subscribe>{});
    c.def_static("_unsubscribe",
                 {"address", "sendRcvFnc", "adr", "stat", "callback", tk::arg("auth") = none,
                  tk::arg("cid") = -1},
                 tk::Fn<&body::_unsubscribe>{});
    c.def_static("_getTlg",
                 {"address", "sendRcvFnc", "adr", "stat", tk::arg("data") = none,
                  tk::arg("auth") = none, tk::arg("cid") = -1, tk::arg("iodd") = none,
                  tk::arg("noLock") = false, tk::arg("timeout") = 0},
                 "Request data and return result", tk::Fn<&body::_getTlg>{});
    c.def_static("_getTreeSub",
                 {"tree", "sub", tk::arg("retData") = false, tk::arg("name") = none,
                  tk::arg("raiseException") = true},
                 tk::Fn<&body::_getTreeSub>{});
    c.def_static("_getTreeValueList",
                 {"tree", "adr", tk::arg("name") = none, tk::arg("raiseException") = true},
                 tk::Fn<&body::_getTreeValueList>{});
    c.def_static("_getTreeType",
                 {"tree", "adr", tk::arg("name") = none, tk::arg("raiseException") = true},
                 tk::Fn<&body::_getTreeType>{});
    c.def_static("_getTreeValueInfo",
                 {"tree", "adr", tk::arg("name") = none, tk::arg("raiseException") = true},
                 tk::Fn<&body::_getTreeValueInfo>{});
    c.def_static("_getServicesEnd",
                 {"tree", tk::arg("sub") = none, tk::arg("ident") = none,
                  tk::arg("pre") = py::str(""), tk::arg("name") = none},
                 tk::Fn<&body::_getServicesEnd>{});
    c.def_static(
        "_hasService",
        {"tree", tk::arg("sub") = none, tk::arg("ident") = none, tk::arg("pre") = py::str("")},
        tk::Fn<&body::_hasService>{});
    c.def_static("_getServices",
                 {"tree", tk::arg("sub") = py::str(""), tk::arg("ident") = none,
                  tk::arg("pre") = py::str(""), tk::arg("name") = none,
                  tk::arg("stripGetSetData") = false, tk::arg("strip") = none},
                 tk::Fn<&body::_getServices>{});
    c.finish();
}

void define_ifm_base_driver(py::module_ m) {
    namespace body = IfmBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "IfmBaseDriver", {}, "ifm base driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.def("_getTree",
          {"self", "address", "sendRcv", "stat", tk::arg("auth") = none, tk::arg("cid") = -1,
           tk::arg("noLock") = false},
          tk::Fn<&body::_getTree>{});
    c.def("_getSubscribedPorts", {"self", "address"}, tk::Fn<&body::_getSubscribedPorts>{});
    c.finish();
}

}  // namespace velmora::vendor
