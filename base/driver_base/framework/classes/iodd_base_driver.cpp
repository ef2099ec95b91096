// Declaration of IoddBaseDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/framework/base_driver.h"

namespace velmora::korrin {

void define_iodd_base_driver(py::module_ m) {
    namespace body = IoddBaseDriver;
    py::object none = py::none();
    tk::Class c(m, "IoddBaseDriver", {}, "Abstract IODD base driver.");
    // Process-wide state shared by every driver family.
    c.attr("commonDrivers", m.attr("Pellisk").attr("CommonDriverManager")());
    c.attr("globalStat", none);
    c.attr("_basemaster", none);
    c.attr("_masterIps", py::dict());
    c.attr("_loop", none);
    c.attr("_thread", none);
    c.attr("_loop_uses", py::int_(0));
    c.attr("dbgLocks", py::bool_(false));
    c.attr("_plotBackend", m.attr("PlotBackendEnum").attr("AUTO"));
    c.attr("_numPlotApps", py::int_(0));
    c.attr("_numStreamingActive", py::int_(0));
    c.attr("_numStreamPlottingActive", py::int_(0));
    c.attr("FigureCanvas", none);
    c.attr("QtCore", none);
    c.def("__init__",
          {"self", tk::arg("driverPaths") = none, tk::arg("options") = none,
           tk::arg("portNumbering") = 0}, tk::Fn<&body::init>{});
    c.def("getDriverInfo", {"self"}, tk::Fn<&body::getDriverInfo>{});
    c.def("getDriverVersion", {"self"}, tk::Fn<&body::getDriverVersion>{});
    abstract(c, "getMaster",
             {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
             "Get master at the specified target.");
    c.def("connect", {"self", "target", tk::arg("options") = none},
          "Connect to the specified master.", tk::Fn<&body::connect>{});
    abstract(c, "discover",
             {"self", tk::arg("address") = none, tk::arg("options") = none,
              tk::arg("match") = none},
             "Discover masters.");
    abstract(c, "discoveryBlink", {"self", "target"},
             "Activate discovery blinking for the specified master");
    c.def("refreshOptions", {"self", "options"}, tk::Fn<&body::refreshOptions>{});
    c.def("isValid", {"self"}, tk::Fn<&body::isValid>{});
    c.def("close", {"self"}, tk::Fn<&body::close>{});
    c.def("getOptions", {"self", "optionslist", tk::arg("drvs") = none},
          tk::Fn<&body::getOptions>{});
    c.def("_getStat", {"self", "address", tk::arg("port") = none},
          tk::Fn<&body::_getStat>{});
    c.def("_genMasterBridge",
          {"self", "address", "mac", "vendorId", "deviceId", "name", "vendor", "productName",
           "productCode", "fwVersion", "serialNumber", tk::arg("special") = none,
           tk::arg("masterDrv") = none}, tk::Fn<&body::_genMasterBridge>{});
    c.def("_registerMasterIp", {"self", "address"},
          "Register master IP address by master driver", tk::Fn<&body::_registerMasterIp>{});
    c.def_static("registerLoop", {}, tk::Fn<&body::registerLoop>{});
    c.def_static("unregisterLoop", {}, tk::Fn<&body::unregisterLoop>{});
    c.def_static("_run_event_loop", {}, tk::Fn<&body::_run_event_loop>{});
    c.def_static("_hasMasterIp", {"address", tk::arg("ignoreDriver") = none},
                 "Check if IP was found as valid master\n"
                 "\n"
                 "Args:\n"
                 "    ignoreDriver (None or str): ignore this driver name in the checking",
                 tk::Fn<&body::_hasMasterIp>{});
    c.def_static("clearMasterIps", {},
                 "Clear valid master lists for discovery", tk::Fn<&body::clearMasterIps>{});
    c.def("__del__", {"self"}, tk::Fn<&body::finalize>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.def_static("isAsync", {}, "Return True, iff async driver", tk::Fn<&body::isAsync>{});
    abstract(c, "driverName", {}, nullptr, Wrap::Static);
    abstract(c, "getMasterDriverType", {}, nullptr, Wrap::Static);
    c.def_static("getGui", {}, tk::Fn<&body::getGui>{});
    abstract(c, "exist", {tk::arg("searchPaths") = none}, nullptr, Wrap::Static);
    c.def_static("optionsCopy", {"options", tk::kwargs("kwargs")},
                 tk::Fn<&body::optionsCopy>{});
    c.def_static("getDriverOptions", {"optionslist", "drvs"},
                 tk::Fn<&body::getDriverOptions>{});
    c.def_static("getBaseMaster", {}, tk::Fn<&body::getBaseMaster>{});
    c.def_static("updateDriverOptions", {"options", "drv", "newoptions"},
                 tk::Fn<&body::updateDriverOptions>{});
    c.def_static("getModuleVersions", {}, tk::Fn<&body::getModuleVersions>{});
    c.def_static("isIpAddress", {"addr"}, tk::Fn<&body::isIpAddress>{});
    c.def_static("numStreamingActive", {}, tk::Fn<&body::numStreamingActive>{});
    c.def_static("numStreamPlottingActive", {}, tk::Fn<&body::numStreamPlottingActive>{});
    c.def_static("sleep", {"secs"}, tk::Fn<&body::sleep>{});
    c.def_static("_isTkType", {"btype"}, tk::Fn<&body::_isTkType>{});
    c.def_static("_isPySide6Type", {"btype"}, tk::Fn<&body::_isPySide6Type>{});
    c.def_static("_isQt6Type", {"btype"}, tk::Fn<&body::_isQt6Type>{});
    c.def_static("_isQtType", {"btype"}, tk::Fn<&body::_isQtType>{});
    c.def_static("isPlotFrame", {"obj"}, tk::Fn<&body::isPlotFrame>{});
    c.def_static("isPlotCanvas", {"obj"}, tk::Fn<&body::isPlotCanvas>{});
    c.def_static("setPlotBackend", {"backend", tk::arg("init") = false},
                 tk::Fn<&body::setPlotBackend>{});
    c.def_static("getPlotBackend", {}, tk::Fn<&body::getPlotBackend>{});
    c.def_static("getThreadingLock", {}, tk::Fn<&body::getThreadingLock>{});
    c.def_static("_targetToAddress", {"target"}, tk::Fn<&body::_targetToAddress>{});
    c.def_static("_vidToStr", {"vid", tk::arg("default") = ""},
                 tk::Fn<&body::_vidToStr>{});
    c.def_static("_getSetValue", {"values", tk::arg("value") = "?", tk::arg("getStr") = false},
                 tk::Fn<&body::_getSetValue>{});
    c.finish();
}

}  // namespace velmora::korrin
