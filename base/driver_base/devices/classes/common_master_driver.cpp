// Declaration of CommonMasterDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/master/master_params.h"
#include "driver_base/devices/device.h"

namespace velmora::korrin {

void define_common_master_driver(py::module_ m) {
    namespace body = CommonMasterDriver;
    py::object none = py::none();
    tk::Class c(m, "CommonMasterDriver", {m.attr("IoddMasterDriver")},
                "Common master communication driver.");
    c.attr("_masterEvents", master_events());
    py::object dsDisabled = m.attr("IoddMasterDriver").attr("DataStorageCfg").attr("DISABLED");

    c.def("__init__", {"self", "baseDrv", "address", "options", "connect", "numPorts"},
          tk::Fn<&body::init>{});
    c.def_static("_didToNameCode", {"vid", "did"}, tk::Fn<&body::_didToNameCode>{});
    c.def("getDevices",
          {"self", tk::arg("maxNum") = 0, tk::arg("ports") = none, tk::arg("options") = none},
          "List the devices on the master's ports (activating ports as the options say): one tuple "
          "per device.",
          tk::Fn<&body::getDevices>{});
    c.def("getIoddMasterBridge", {"self"}, "The master as an IoddMasterBridge record.",
          tk::Fn<&body::getIoddMasterBridge>{});
    c.def("_activateReadPortModes", {"self", "noLock"}, tk::Fn<&body::_activateReadPortModes>{});
    c.def("_activateSetPortConfigs", {"self", "ports", "portMode", "dscfg", "logger", "noLock"},
          tk::Fn<&body::_activateSetPortConfigs>{});
    c.def("_activateDeactivatePorts", {"self", "ports", "noLock"},
          tk::Fn<&body::_activateDeactivatePorts>{});
    abstract(
        c, "_activatePorts",
        {"self", tk::arg("ports") = none, tk::arg("options") = none, tk::arg("noLock") = false});
    abstract(c, "_isPortActive", {"self", "port", tk::arg("noLock") = false});
    c.def("_cfgToBackupMode", {"self", "inspLevel", "dsCfg", "iolVer"},
          tk::Fn<&body::_cfgToBackupMode>{});
    c.def("_parseDsMode",
          {"self", "dsmode", "port", "statusOk", tk::arg("iolVerIn") = none,
           tk::arg("noLock") = false},
          tk::Fn<&body::_parseDsMode>{});
    c.def("_updatePortCfg",
          {"self", "port", "pinCQ", "pinDIO", "lastPort", "noLock", tk::arg("check") = true},
          tk::Fn<&body::_updatePortCfg>{});
    c.def("_activatePortsEx",
          {"self", tk::arg("ports") = none, tk::arg("options") = none,
           tk::arg("activatePortsDef") = "auto", tk::arg("noLock") = false},
          tk::Fn<&body::_activatePortsEx>{});
    abstract(c, "_checkAndReactivateIolinkMode",
             master::check_and_reactivate_iolink_mode(dsDisabled));
    c.def_static("_evModeFromRaw", {"ret"}, tk::Fn<&body::_evModeFromRaw>{});
    c.def_static("_evTypeFromRaw", {"ret"}, tk::Fn<&body::_evTypeFromRaw>{});
    c.finish();
}

}  // namespace velmora::korrin
