// Declaration of BaseMaster: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/devices/device.h"

namespace velmora::korrin {

void define_base_master(py::module_ m) {
    namespace body = BaseMaster;
    py::object none = py::none();
    tk::Class c(m, "BaseMaster", {m.attr("IoddMasterDriver")}, "Base master driver.");
    c.def("__init__", {"self"}, nullptr, tk::Fn<&body::init>{});
    c.def("connect",
          {"self", tk::arg("options") = none, tk::arg("check") = false,
           tk::arg("activatePorts") = true}, nullptr, tk::Fn<&body::connect>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          nullptr, tk::Fn<&body::disconnect>{});
    c.def("getEventCallback", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::setEventCallback>{});
    c.def("getEventCollectionSize", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "port", "size"},
          nullptr, tk::Fn<&body::setEventCollectionSize>{});
    c.def("getEventCollection", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self", tk::arg("port") = none},
          nullptr, tk::Fn<&body::clearEventCollection>{});
    c.def("registerWaitEvent",
          {"self", "port", tk::arg("eventcode") = none, tk::arg("drvmode") = none,
           tk::arg("drvsource") = none, tk::arg("iodd") = none, tk::arg("command") = none,
           tk::arg("args") = none, tk::arg("kwargs") = none},
          nullptr, tk::Fn<&body::registerWaitEvent>{});
    c.def("getWaitEvent", {"self", "ports"}, nullptr, tk::Fn<&body::getWaitEvent>{});
    c.def("popWaitEvent", {"self", "ports"}, nullptr, tk::Fn<&body::popWaitEvent>{});
    c.def("getWaitEventRet", {"self", "ports"}, nullptr, tk::Fn<&body::getWaitEventRet>{});
    c.def("execWaitEventCommand", {"self", "ports"},
          nullptr, tk::Fn<&body::execWaitEventCommand>{});
    c.property("eventCheckPeriod", nullptr, tk::Fn<&body::eventCheckPeriod_get>{},
               tk::Fn<&body::eventCheckPeriod_set>{});
    c.def_static("multiDataCapabilities", {}, nullptr, tk::Fn<&body::multiDataCapabilities>{});
    c.def_static("driverName", {}, nullptr, tk::Fn<&body::driverName>{});
    c.def("getIoddMasterBridge", {"self"}, nullptr, tk::Fn<&body::getIoddMasterBridge>{});
    c.def("__repr__", {"self"}, nullptr, tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::korrin
