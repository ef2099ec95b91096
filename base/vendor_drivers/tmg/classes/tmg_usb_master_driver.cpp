// Declaration of TmgUsbCommDriver, TmgUsbSerialMasterDriver:
// class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "driver_base/master/master_params.h"
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

void define_tmg_usb_comm_driver(py::module_ m) {
    namespace body = TmgUsbCommDriver;
    tk::Class c(m, "TmgUsbCommDriver", {m.attr("UsbCommDriver"), m.attr("TmgCommDriver")},
                "TMG USB comm driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.finish();
}

void define_tmg_usb_serial_master_driver(py::module_ m) {
    namespace body = TmgUsbSerialMasterDriver;
    py::object none = py::none();
    py::object master = m.attr("IoddMasterDriver");
    py::object ds_disabled = master.attr("DataStorageCfg").attr("DISABLED");
    py::object iol_11 = master.attr("IolVersion").attr("IOL_11");
    py::object no_check = master.attr("InspectionLevel").attr("NO_CHECK");
    tk::Class c(
        m, "TmgUsbSerialMasterDriver",
        {m.attr("UsbSerialMasterDriver"), m.attr("TmgUsbCommDriver"), m.attr("TmgMasterDriver")},
        "TMG USB master driver.");
    {
        namespace nbody = TmgUsbSerialMasterDriver::TmgUsbMasterCommands;
        tk::Class n(c, "TmgUsbMasterCommands", {m.attr("Pellisk").attr("MasterCommands")},
                    "TMG-USB master commands.");
        n.def("__init__", {"self", "master"}, tk::Fn<&nbody::init>{});
        n.def("setTransparentMode",
              {"self", tk::arg("tPowerDown1") = 0, tk::arg("tRecover1") = 0,
               tk::arg("initiateWakeup") = false, tk::arg("tWakeup") = 0,
               tk::arg("transmissionFlags") = 1, tk::arg("baudrate") = 38400,
               tk::arg("tMinWait") = 1000, tk::arg("tWaitReturn") = 0, tk::arg("tPowerDown2") = 0,
               tk::arg("startPattern") = py::str(""), tk::arg("returnPattern") = py::str("")},
              "Not supported yet.\n\n"
              "Switches the USB master into transparent mode and returns at the end of the start "
              "sequence. No other operation may be used afterwards: the master and its active "
              "devices are disconnected, and another program opens the virtual serial port as "
              "usual.",
              tk::Fn<&nbody::setTransparentMode>{});
        n.finish();
    }
    {
        namespace nbody = TmgUsbSerialMasterDriver::SensorStatus;
        tk::Class n(c, "SensorStatus", {m.attr("IntEnum")}, "Sensor Status");
        n.attr("SS_LOST", py::int_(0));
        n.attr("SS_CONNECTED", py::int_(1));
        n.attr("SS_PREOPERATE", py::int_(2));
        n.attr("SS_WRONGSENSOR", py::int_(16));
        n.attr("SS_MASK", py::int_(19));
        n.attr("SS_EVENTAVAILABLE", py::int_(4));
        n.attr("SS_PDVALID", py::int_(8));
        n.def("__repr__", {"self"}, tk::Fn<&nbody::repr>{});
        n.finish();
    }
    c.def("__init__",
          {"self", "baseDrv", "address", tk::arg("options") = none, tk::arg("connect") = false},
          tk::Fn<&body::init>{});
    c.def("setPortConfig", korrin::master::set_port_config({ds_disabled, iol_11, no_check}, true),
          tk::Fn<&body::setPortConfig>{});
    c.def("readEvent", {"self", tk::arg("port") = none, tk::arg("timeout") = 0},
          tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable", {"self", tk::arg("port") = none},
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getMasterInfo", {"self", tk::arg("noLock") = false}, tk::Fn<&body::getMasterInfo>{});
    c.def("getDataStorage", {"self", "port", tk::arg("iodd") = none},
          tk::Fn<&body::getDataStorage>{});
    c.def("setDataStorage", korrin::master::set_data_storage(), tk::Fn<&body::setDataStorage>{});
    c.def("streamProcessDataStopCmd", {"self"}, tk::Fn<&body::streamProcessDataStopCmd>{});
    c.def("getLostDeviceInfo", {"self", "port"}, tk::Fn<&body::getLostDeviceInfo>{});
    c.def("_activatePorts",
          {"self", tk::arg("ports") = none, tk::arg("options") = none, tk::arg("noLock") = false},
          tk::Fn<&body::_activatePorts>{});
    c.def("_setDataStorageChunk", {"self", "port", "cnt", "data", "stat", tk::arg("iodd") = none},
          tk::Fn<&body::_setDataStorageChunk>{});
    c.def("_sendTMG", {"self", "bytesdata", "stat", tk::arg("wait") = py::float_(kTmgUsbWait)},
          tk::Fn<&body::_sendTMG>{});
    c.def("_sendTMGnoLock", {"self", "bytesdata", "stat", tk::arg("wait") = 0},
          tk::Fn<&body::_sendTMGnoLock>{});
    c.def("_sendTMGdata", {"self", "data", tk::arg("wait") = py::float_(kTmgUsbWait)},
          tk::Fn<&body::_sendTMGdata>{});
    c.def("_hasData", {"self"}, tk::Fn<&body::_hasData>{});
    c.def("_recvTMG", {"self", "stat", tk::arg("readStream") = false}, tk::Fn<&body::_recvTMG>{});
    c.def("_processTMGmsg", {"self", "ret", "confCode", tk::arg("retPort") = none},
          tk::Fn<&body::_processTMGmsg>{});
    c.def("_processTMG",
          {"self", "data", "stat", tk::arg("confCode") = none,
           tk::arg("wait") = py::float_(kTmgUsbWait), tk::arg("raiseErr") = true,
           tk::arg("errStr") = none, tk::arg("iodd") = none, tk::arg("retPort") = none,
           tk::arg("noLock") = false},
          tk::Fn<&body::_processTMG>{});
    c.def("_checkUpdateEvents", {"self", tk::arg("address") = none},
          tk::Fn<&body::_checkUpdateEvents>{});
    c.def("__repr__", {"self"}, tk::Fn<&body::repr>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
