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
           tk::arg("activatePorts") = true}, tk::Fn<&body::connect>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          tk::Fn<&body::disconnect>{});
    c.def("getEventCallback", {"self", tk::arg("port") = none},
          tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          tk::Fn<&body::setEventCallback>{});
    c.def("getEventCollectionSize", {"self", tk::arg("port") = none},
          tk::Fn<&body::getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "port", "size"},
          tk::Fn<&body::setEventCollectionSize>{});
    c.def("getEventCollection", {"self", tk::arg("port") = none},
          tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self", tk::arg("port") = none},
          tk::Fn<&body::clearEventCollection>{});
    c.def("registerWaitEvent",
          {"self", "port", tk::arg("eventcode") = none, tk::arg("drvmode") = none,
           tk::arg("drvsource") = none, tk::arg("iodd") = none, tk::arg("command") = none,
           tk::arg("args") = none, tk::arg("kwargs") = none},
          tk::Fn<&body::registerWaitEvent>{});
    c.def("getWaitEvent", {"self", "ports"}, tk::Fn<&body::getWaitEvent>{});
    c.def("popWaitEvent", {"self", "ports"}, tk::Fn<&body::popWaitEvent>{});
    c.def("getWaitEventRet", {"self", "ports"}, tk::Fn<&body::getWaitEventRet>{});
    c.def("execWaitEventCommand", {"self", "ports"},
          tk::Fn<&body::execWaitEventCommand>{});
    c.property("eventCheckPeriod", nullptr, tk::Fn<&body::eventCheckPeriod_get>{},
               tk::Fn<&body::eventCheckPeriod_set>{});
    c.def_static("multiDataCapabilities", {}, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def("getIoddMasterBridge", {"self"}, tk::Fn<&body::getIoddMasterBridge>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::korrin
