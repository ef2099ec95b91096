// Declaration of BaseMaster: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/devices/device.h"

namespace velmora::korrin {

void define_base_master(py::module_ m) {
    namespace body = BaseMaster;
    py::object none = py::none();
    tk::Class c(m, "BaseMaster", {m.attr("IoddMasterDriver")}, "Base master driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.def("connect",
          {"self", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("activatePorts") = true},
          "Connect (the null master does nothing).", tk::Fn<&body::connect>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          "Disconnect (the null master does nothing).", tk::Fn<&body::disconnect>{});
    c.def("getEventCallback", {"self", tk::arg("port") = none},
          "The event callback of a port (the global one when port is None).",
          tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          "Set the event callback of a port (global when port is None; None removes it); iodd "
          "builds its arguments. Callbacks run on the event thread with the master's lock held.",
          tk::Fn<&body::setEventCallback>{});
    c.def("getEventCollectionSize", {"self", tk::arg("port") = none},
          "How many events the collection of a port keeps.",
          tk::Fn<&body::getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "port", "size"},
          "Set how many events the collection of a port keeps (0: none).",
          tk::Fn<&body::setEventCollectionSize>{});
    c.def("getEventCollection", {"self", tk::arg("port") = none},
          "The collected events of a port (all ports when None), oldest first.",
          tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self", tk::arg("port") = none},
          "Empty the event collection of a port (all ports when None).",
          tk::Fn<&body::clearEventCollection>{});
    c.def("registerWaitEvent",
          {"self", "port", tk::arg("eventcode") = none, tk::arg("drvmode") = none,
           tk::arg("drvsource") = none, tk::arg("iodd") = none, tk::arg("command") = none,
           tk::arg("args") = none, tk::arg("kwargs") = none},
          "Register a wait for an event on a port (code, mode and source to match, a command to "
          "run); returns the wait request.",
          tk::Fn<&body::registerWaitEvent>{});
    c.def("getWaitEvent", {"self", "ports"}, "The wait requests of the ports.",
          tk::Fn<&body::getWaitEvent>{});
    c.def("popWaitEvent", {"self", "ports"}, "Take the wait requests of the ports off the master.",
          tk::Fn<&body::popWaitEvent>{});
    c.def("getWaitEventRet", {"self", "ports"}, "What the wait requests of the ports received.",
          tk::Fn<&body::getWaitEventRet>{});
    c.def("execWaitEventCommand", {"self", "ports"},
          "Run the commands registered with the wait requests of the ports.",
          tk::Fn<&body::execWaitEventCommand>{});
    c.property("eventCheckPeriod",
               "Event polling period in seconds (default 0.5, at least 0.1; 0 turns polling off).",
               tk::Fn<&body::eventCheckPeriod_get>{}, tk::Fn<&body::eventCheckPeriod_set>{});
    c.def_static("multiDataCapabilities", {}, "The multi-data operations of the null master: none.",
                 tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("driverName", {}, "The family name of the null master.",
                 tk::Fn<&body::driverName>{});
    c.def("getIoddMasterBridge", {"self"}, "The null master as an IoddMasterBridge record.",
          tk::Fn<&body::getIoddMasterBridge>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::korrin
