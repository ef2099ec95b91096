// Declaration of Korrin: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/master/master_params.h"
#include "driver_base/devices/device.h"

namespace velmora::korrin {

void define_korrin(py::module_ m) {
    namespace body = Korrin;
    py::object none = py::none();
    tk::Class c(m, "Korrin", {}, "Abstract IODD device class.");
    define_event_enums(c);
    py::object identIndexes = range(16, 25);

    c.def("__init__", {"self", "master", "port", "iodd", tk::arg("baseDrv") = none},
          tk::Fn<&body::init>{});
    c.def_static("encodePdLength", {"pdLen", tk::arg("sio") = false},
                 "The page-1 code of a process-data length in bits.",
                 tk::Fn<&body::encodePdLength>{});
    c.def_static("parsePdLength", {"pdLen", tk::arg("isPdIn") = false},
                 "A page-1 process-data length code decoded: type, byte length and SIO support.",
                 tk::Fn<&body::parsePdLength>{});
    c.def_static("parseCycleTime", {"cycleTime"}, "A page-1 cycle-time code as text in ms.",
                 tk::Fn<&body::parseCycleTime>{});
    c.def_static("parseCycleTimeMs", {"cycleTime"}, "A page-1 cycle-time code in ms.",
                 tk::Fn<&body::parseCycleTimeMs>{});
    c.def_static("parseIolRev", {"val"}, "A page-1 revision byte as text (\"1.1\").",
                 tk::Fn<&body::parseIolRev>{});
    c.def_static("toStr", {"obj"}, "A value as text (bytes decoded, enums by name).",
                 tk::Fn<&body::toStr>{});
    c.def_static("parseDirectParameterPage", {"page", tk::arg("subIdx") = 0},
                 "Direct parameter page 1 bytes decoded into its fields.",
                 tk::Fn<&body::parseDirectParameterPage>{});
    abstract(c, "connected", {"self"}, "Whether the device is connected (opened).");
    c.def("isStreamingActive", {"self"},
          "Whether process data of the device's port is being streamed.",
          tk::Fn<&body::isStreamingActive>{});
    abstract(
        c, "hasIolink", {"self", tk::arg("diag") = false},
        "The IO-Link state of the port: -1 not connected, 0 no IO-Link, 1 preoperate, 2 operate.");
    abstract(c, "disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
             "Close the device and release its port.");
    abstract(
        c, "connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none},
        "Open the device: configure its port, read direct parameter page 1 and register the port.");
    c.def("isValid", {"self"}, "Whether the device driver can still be used.",
          tk::Fn<&body::isValid>{});
    c.def("getDeviceInfo", {"self", tk::arg("identIndexes") = identIndexes, tk::arg("data") = none},
          "The identification values of the device (indexes 16 to 24 by default), by name.",
          tk::Fn<&body::getDeviceInfo>{});
    c.def("getCachedDevIdent", {"self"},
          "The vendor ID and device ID read when the device was opened.",
          tk::Fn<&body::getCachedDevIdent>{});
    c.def("getCachedPage1", {"self"},
          "Direct parameter page 1 as read when the device was opened (decoded).",
          tk::Fn<&body::getCachedPage1>{});
    c.def("getMasterInfo", {"self"}, "The identity of the master the device sits on.",
          tk::Fn<&body::getMasterInfo>{});
    abstract(c, "read",
             {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
              tk::arg("data") = none},
             "Read a parameter's raw bytes by index and subindex; raises IOLinkException for an "
             "IO-Link error.");
    abstract(c, "write", master::device_write(),
             "Write a parameter's raw bytes by index and subindex; raises IOLinkException for an "
             "IO-Link error.");
    abstract(c, "readProcessData", {"self"}, "Read the process data in (bytes).");
    abstract(c, "writeProcessData", {"self", "pdOut"}, "Write the process data out (bytes).");
    abstract(c, "transferProcessData", {"self", "pdOut"},
             "Write the process data out, then read the process data in.");
    abstract(c, "getWriteProcessData", {"self"}, "The process data out currently set.");
    abstract(c, "setWriteProcessDataValid", {"self", "pdValid"},
             "Mark the process data out valid or invalid.");
    c.def("readDigitalInput", {"self"}, "Read the digital input level (pin 2).",
          tk::Fn<&body::readDigitalInput>{});
    c.def("writeDigitalOutput", {"self", "value"}, "Set the digital output level (pin 2).",
          tk::Fn<&body::writeDigitalOutput>{});
    c.def("getWriteDigitalOutput", {"self"}, "The digital output level currently set.",
          tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("readSioInput", {"self"}, "Read the SIO input level of the C/Q pin.",
          tk::Fn<&body::readSioInput>{});
    c.def("writeSioOutput", {"self", "value"}, "Set the SIO output level of the C/Q pin.",
          tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteSioOutput", {"self"}, "The SIO output level of the C/Q pin currently set.",
          tk::Fn<&body::getWriteSioOutput>{});
    c.def("streamProcessDataGetNumErrors", {"self"},
          "How many samples the stream of the device's port lost.",
          tk::Fn<&body::streamProcessDataGetNumErrors>{});
    c.def("streamProcessDataStart",
          {"self", tk::arg("filename") = none, tk::arg("sampleTimeMs") = 100,
           tk::arg("timedSampling") = none, tk::arg("iodd") = none, tk::arg("format") = "",
           tk::arg("append") = false, tk::arg("plot") = none, tk::arg("callback") = none,
           tk::arg("matlabFieldNaming") = false, tk::arg("readNamedValues") = none,
           tk::arg("maxPlotRows") = none, tk::kwargs("plotFigKwArgs")},
          "Stream the process data of the device's port every sampleTimeMs ms into a CSV file "
          "(time column in the strftime format given as format), a table, a plot or a callback.",
          tk::Fn<&body::streamProcessDataStart>{});
    c.def("getStreamTable", {"self"}, "The table of the samples streamed so far.",
          tk::Fn<&body::getStreamTable>{});
    c.def("streamProcessDataEstimatedTime",
          {"self", tk::arg("maxNumber") = 0, tk::arg("maxDurationSecs") = 0},
          "Seconds the running stream still needs for maxNumber samples or maxDurationSecs.",
          tk::Fn<&body::streamProcessDataEstimatedTime>{});
    c.def("streamProcessDataStop",
          {"self", tk::arg("maxNumber") = 0, tk::arg("maxDurationSecs") = 0},
          "Stop streaming (after maxNumber samples or maxDurationSecs when given) and return the "
          "table of samples.",
          tk::Fn<&body::streamProcessDataStop>{});
    c.def("readEvent", {"self"},
          "Take the next event of the device's port off the master: the triple (port, DrvEvent, "
          "dioEvent), (None, None, False) when none waits.",
          tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable", {"self"},
          "Whether an event of the device's port waits to be read.",
          tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self"}, "Whether the process data in is marked invalid.",
          tk::Fn<&body::getStatusPdInvalid>{});
    c.def("getEventCollectionSize", {"self"},
          "How many events the collection of the device's port keeps.",
          tk::Fn<&body::getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "size"},
          "Set how many events the collection of the device's port keeps.",
          tk::Fn<&body::setEventCollectionSize>{});
    c.def("getEventCollection", {"self"},
          "The collected events of the device's port, oldest first.",
          tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self"}, "Empty the event collection of the device's port.",
          tk::Fn<&body::clearEventCollection>{});
    c.def("getEventCallback", {"self"}, "The event callback of the device's port.",
          tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback", {"self", tk::arg("callback") = none, tk::arg("iodd") = none},
          "Set the event callback of the device's port (None removes it); iodd builds its "
          "arguments and decides whether it is called: one set without iodd is never called. "
          "It runs on the master's event thread with the master's lock held.",
          tk::Fn<&body::setEventCallback>{});
    c.def("hasIsduSupport", {"self"},
          "Whether the device supports on-request (ISDU) parameter access.",
          tk::Fn<&body::hasIsduSupport>{});
    c.def("_connectReadPage1", {"self", tk::varargs("args")}, tk::Fn<&body::_connectReadPage1>{});
    abstract(c, "_updateTimeout", {"self", "minTimeout"});
    c.def_class("driverName", {"cls"}, "The family name of the driver.",
                tk::Fn<&body::driverName>{});
    abstract(c, "getBaseDriverType", {}, "The base driver class of the family.", Wrap::Static);
    abstract(c, "getMasterDriverType", {}, "The master driver class of the family.", Wrap::Static);
    c.finish();
}

}  // namespace velmora::korrin
