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
           tk::arg("portNumbering") = 0},
          tk::Fn<&body::init>{});
    c.def("getDriverInfo", {"self"},
          "The family's driver information: name, version, build and date.",
          tk::Fn<&body::getDriverInfo>{});
    c.def("getDriverVersion", {"self"}, "The family's driver version text.",
          tk::Fn<&body::getDriverVersion>{});
    abstract(c, "getMaster",
             {"self", "target", tk::arg("options") = none, tk::arg("connect") = false},
             "Get master at the specified target.");
    c.def("connect", {"self", "target", tk::arg("options") = none},
          "Connect to the specified master.", tk::Fn<&body::connect>{});
    abstract(
        c, "discover",
        {"self", tk::arg("address") = none, tk::arg("options") = none, tk::arg("match") = none},
        "Discover masters.");
    abstract(c, "discoveryBlink", {"self", "target"},
             "Activate discovery blinking for the specified master");
    c.def("refreshOptions", {"self", "options"}, "Apply changed driver options.",
          tk::Fn<&body::refreshOptions>{});
    c.def("isValid", {"self"}, "Whether the base driver is still open.", tk::Fn<&body::isValid>{});
    c.def("close", {"self"}, "Close the base driver and unregister the family.",
          tk::Fn<&body::close>{});
    c.def("getOptions", {"self", "optionslist", tk::arg("drvs") = none},
          "The options of the given names for the drivers, from a DriverOptions object or a "
          "dictionary.",
          tk::Fn<&body::getOptions>{});
    c.def("_getStat", {"self", "address", tk::arg("port") = none}, tk::Fn<&body::_getStat>{});
    c.def("_genMasterBridge",
          {"self", "address", "mac", "vendorId", "deviceId", "name", "vendor", "productName",
           "productCode", "fwVersion", "serialNumber", tk::arg("special") = none,
           tk::arg("masterDrv") = none},
          tk::Fn<&body::_genMasterBridge>{});
    c.def("_registerMasterIp", {"self", "address"}, "Register master IP address by master driver",
          tk::Fn<&body::_registerMasterIp>{});
    c.def_static("registerLoop", {},
                 "Start the shared asyncio loop thread, or count one more user of it.",
                 tk::Fn<&body::registerLoop>{});
    c.def_static("unregisterLoop", {},
                 "Count one user of the shared asyncio loop less; the last one stops it.",
                 tk::Fn<&body::unregisterLoop>{});
    c.def_static("_run_event_loop", {}, tk::Fn<&body::_run_event_loop>{});
    c.def_static("_hasMasterIp", {"address", tk::arg("ignoreDriver") = none},
                 "Check if IP was found as valid master\n"
                 "\n"
                 "Args:\n"
                 "    ignoreDriver (None or str): ignore this driver name in the checking",
                 tk::Fn<&body::_hasMasterIp>{});
    c.def_static("clearMasterIps", {}, "Clear valid master lists for discovery",
                 tk::Fn<&body::clearMasterIps>{});
    c.def("__del__", {"self"}, tk::Fn<&body::finalize>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.def_static("isAsync", {}, "Return True, iff async driver", tk::Fn<&body::isAsync>{});
    abstract(c, "driverName", {}, "The family name of the driver.", Wrap::Static);
    abstract(c, "getMasterDriverType", {}, "The master driver class of the family.", Wrap::Static);
    c.def_static("getGui", {}, "The GUI toolkit the process uses for plots, if any.",
                 tk::Fn<&body::getGui>{});
    abstract(c, "exist", {tk::arg("searchPaths") = none},
             "Whether the family can run here: (location, found, library, error).", Wrap::Static);
    c.def_static("optionsCopy", {"options", tk::kwargs("kwargs")},
                 "A copy of options with the keyword arguments set.", tk::Fn<&body::optionsCopy>{});
    c.def_static("getDriverOptions", {"optionslist", "drvs"},
                 "The options of a driver family from options: its own section over \"general\".",
                 tk::Fn<&body::getDriverOptions>{});
    c.def_static("getBaseMaster", {},
                 "The null master, made once: a master driver standing for no master.",
                 tk::Fn<&body::getBaseMaster>{});
    c.def_static("updateDriverOptions", {"options", "drv", "newoptions"},
                 "Set new options in a driver family's section of options.",
                 tk::Fn<&body::updateDriverOptions>{});
    c.def_static("getModuleVersions", {}, "The versions of the modules the drivers use.",
                 tk::Fn<&body::getModuleVersions>{});
    c.def_static("isIpAddress", {"addr"}, "Whether a text is an IPv4 address.",
                 tk::Fn<&body::isIpAddress>{});
    c.def_static("numStreamingActive", {}, "How many process-data streams run in the process.",
                 tk::Fn<&body::numStreamingActive>{});
    c.def_static("numStreamPlottingActive", {}, "How many streams plot live in the process.",
                 tk::Fn<&body::numStreamPlottingActive>{});
    c.def_static("sleep", {"secs"},
                 "Wait secs seconds, keeping a GUI event loop running when plots are shown.",
                 tk::Fn<&body::sleep>{});
    c.def_static("_isTkType", {"btype"}, tk::Fn<&body::_isTkType>{});
    c.def_static("_isPySide6Type", {"btype"}, tk::Fn<&body::_isPySide6Type>{});
    c.def_static("_isQt6Type", {"btype"}, tk::Fn<&body::_isQt6Type>{});
    c.def_static("_isQtType", {"btype"}, tk::Fn<&body::_isQtType>{});
    c.def_static("isPlotFrame", {"obj"}, "Whether obj is a plot frame of the plot backend.",
                 tk::Fn<&body::isPlotFrame>{});
    c.def_static("isPlotCanvas", {"obj"}, "Whether obj is a plot canvas of the plot backend.",
                 tk::Fn<&body::isPlotCanvas>{});
    c.def_static("setPlotBackend", {"backend", tk::arg("init") = false},
                 "Choose the GUI toolkit for live plots (PlotBackendEnum or its name).",
                 tk::Fn<&body::setPlotBackend>{});
    c.def_static("getPlotBackend", {}, "The GUI toolkit chosen for live plots.",
                 tk::Fn<&body::getPlotBackend>{});
    c.def_static(
        "getThreadingLock", {},
        "A new driver lock: a plain lock, or a DbgThreadingLock while lock debugging is on.",
        tk::Fn<&body::getThreadingLock>{});
    c.def_static("_targetToAddress", {"target"}, tk::Fn<&body::_targetToAddress>{});
    c.def_static("_vidToStr", {"vid", tk::arg("default") = ""}, tk::Fn<&body::_vidToStr>{});
    c.def_static("_getSetValue", {"values", tk::arg("value") = "?", tk::arg("getStr") = false},
                 tk::Fn<&body::_getSetValue>{});
    c.finish();
}

}  // namespace velmora::korrin
