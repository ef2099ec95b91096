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
          "Not supported by the null master: raises NotSupportedError.", tk::Fn<&body::connect>{});
    c.def("disconnect",
          {"self", tk::arg("options") = none, tk::arg("force") = false,
           tk::arg("removeDriverOrigin") = false, tk::arg("check") = false},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::disconnect>{});
    c.def("getEventCallback", {"self", tk::arg("port") = none},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback",
          {"self", tk::arg("port") = none, tk::arg("callback") = none, tk::arg("iodd") = none},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::setEventCallback>{});
    c.def("getEventCollectionSize", {"self", tk::arg("port") = none},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "port", "size"},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::setEventCollectionSize>{});
    c.def("getEventCollection", {"self", tk::arg("port") = none},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self", tk::arg("port") = none},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::clearEventCollection>{});
    c.def("registerWaitEvent",
          {"self", "port", tk::arg("eventcode") = none, tk::arg("drvmode") = none,
           tk::arg("drvsource") = none, tk::arg("iodd") = none, tk::arg("command") = none,
           tk::arg("args") = none, tk::arg("kwargs") = none},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::registerWaitEvent>{});
    c.def("getWaitEvent", {"self", "ports"},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::getWaitEvent>{});
    c.def("popWaitEvent", {"self", "ports"},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::popWaitEvent>{});
    c.def("getWaitEventRet", {"self", "ports"},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::getWaitEventRet>{});
    c.def("execWaitEventCommand", {"self", "ports"},
          "Not supported by the null master: raises NotSupportedError.",
          tk::Fn<&body::execWaitEventCommand>{});
    c.property("eventCheckPeriod", "Not supported by the null master: raises NotSupportedError.",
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
