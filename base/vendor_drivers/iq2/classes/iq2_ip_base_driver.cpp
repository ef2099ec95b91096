// Declaration of Iq2CommDriver, Iq2BaseDriver, Iq2IpCommDriver, Iq2IpBaseDriver:
// class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor {

// Creates the communication and base driver classes of the IQ2 IP family in module m, pairing each
// Python name and signature with a C++ body. The functions have to be called in the order they
// stand here: the IP comm class looks up Iq2CommDriver in m, and the IP base class looks up
// Iq2BaseDriver and Iq2IpCommDriver. The outside bases, such as DrvEnum and UdpBaseDriver, are
// names that imports() binds, so it has to run before them.
void define_iq2_comm_driver(py::module_ m) {
    namespace body = Iq2CommDriver;
    py::object none = py::none();
    tk::Class c(m, "Iq2CommDriver", {}, "IQ2 communication driver.");
    {
        namespace nbody = Iq2CommDriver::PortStatus;
        tk::Class n(c, "PortStatus", {m.attr("DrvEnum")}, "Port status");
        n.attr("NOT_CONNECTED", py::int_(0));
        n.attr("PREOPERATE", py::int_(1));
        n.attr("OPERATE", py::int_(2));
        n.attr("COMM_ERROR", py::int_(3));
        // A plain method, so callers have to call it: the bare attribute is a method object and
        // tests true whatever the status is.
        n.def("active", {"self"}, tk::Fn<&nbody::active>{});
        n.finish();
    }
    c.def("_checkUpdateEvents", {"self", tk::arg("address") = none},
          tk::Fn<&body::_checkUpdateEvents>{});
    c.finish();
}

void define_iq2_base_driver(py::module_ m) {
    tk::Class c(m, "Iq2BaseDriver", {}, "IQ2 base driver.");
    c.finish();
}

void define_iq2_ip_comm_driver(py::module_ m) {
    namespace body = Iq2IpCommDriver;
    // Iq2CommDriver stands before IpCommDriver, so its members win where both define a name.
    // Iq2UsbCommDriver lists its transport base first instead.
    tk::Class c(m, "Iq2IpCommDriver", {m.attr("Iq2CommDriver"), m.attr("IpCommDriver")},
                "IQ2 IP comm driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.finish();
}

void define_iq2_ip_base_driver(py::module_ m) {
    namespace body = Iq2IpBaseDriver;
    py::object none = py::none();
    // The comm driver is a base of the base driver here, which is how _checkUpdateEvents and
    // PortStatus reach this class. In the USB family the master driver inherits them.
    tk::Class c(m, "Iq2IpBaseDriver",
                {m.attr("UdpBaseDriver"), m.attr("IoddBaseDriver"), m.attr("Iq2BaseDriver"),
                 m.attr("Iq2IpCommDriver")},
                "IQ2 IP base driver.");
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("getMaster", {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::getMaster>{});
    // Takes the address as an argument, unlike Iq2MasterDriver.getMasterInfo, whose only parameter
    // besides self is noLock; the two are not interchangeable.
    c.def("getMasterInfo", {"self", "address", "stat", tk::arg("noLock") = false},
          tk::Fn<&body::getMasterInfo>{});
    c.def("discover",
          {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
          "Find IQ2 masters with the IQ2 discovery query to UDP port 30718: sent to address, "
          "else to the broadcast address of each host interface (the driver's options "
          "interfaces and netmask), in 3 rounds; options: addrCheck (true: address must be an "
          "IPv4 address text). One address found: its IoddMasterBridge, else a list.",
          tk::Fn<&body::discover>{});
    c.def("discoveryBlink", {"self", "target"}, tk::Fn<&body::discoveryBlink>{});
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    c.def("_processDiscoverRet", {"self", "data", "addr"}, tk::Fn<&body::_processDiscoverRet>{});
    c.def("_processDiscoverData", {"self", "data", "addr", tk::arg("options") = none},
          tk::Fn<&body::_processDiscoverData>{});
    c.def("_checkAndStopStreaming", {"self", "stat"}, tk::Fn<&body::_checkAndStopStreaming>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
