// Declaration of TcpMasterDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/ip/ip.h"

namespace velmora::korrin {

void define_tcp_master_driver(py::module_ m) {
    namespace body = TcpMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "TcpMasterDriver", {m.attr("IpMasterDriver"), m.attr("IoddMasterDriver")},
                "TCP master driver");
    c.def("__init__",
          {"self", "baseDrv", "address", "port", tk::arg("options") = none,
           tk::arg("connect") = false, tk::arg("defTimeout") = 2.0, tk::arg("defRecvRetries") = 30},
          tk::Fn<&body::init>{});
    c.def("connect",
          {"self", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("activatePorts") = true},
          "Open the TCP connection and connect the master; raises DriverException when already "
          "connected or the master does not answer.",
          tk::Fn<&body::connect>{});
    c.def("tcpReconnect", {"self"}, "Open the TCP connection again after a loss.",
          tk::Fn<&body::tcpReconnect>{});
    c.def("connected", {"self"}, "Whether the master is connected.", tk::Fn<&body::connected>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          "Disconnect the master and close the TCP connection; refused while devices are open "
          "unless force.",
          tk::Fn<&body::disconnect>{});
    c.def("refreshOptions", {"self", "options"},
          "Apply changed driver options (time-outs, retries).", tk::Fn<&body::refreshOptions>{});
    c.def("_tcpWriteRead", {"self", "data", tk::arg("num") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_tcpWriteRead>{});
    c.def("_tcpWriteReadLock", {"self", "data", tk::arg("num") = none},
          tk::Fn<&body::_tcpWriteReadLock>{});
    c.def("_tcpWriteReadNoLock", {"self", "data", tk::arg("num") = none},
          tk::Fn<&body::_tcpWriteReadNoLock>{});
    c.def("_tcpWriteNoLock", {"self", "data"}, tk::Fn<&body::_tcpWriteNoLock>{});
    c.def("_tcpReadNoLock", {"self", "num"}, tk::Fn<&body::_tcpReadNoLock>{});
    c.def("_connect", {"self"}, tk::Fn<&body::_connect>{});
    c.finish();
}

}  // namespace velmora::korrin
