// Declaration of Korrin: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/devices/device.h"

namespace velmora::korrin {

void define_korrin(py::module_ m) {
    namespace body = Korrin;
    py::object none = py::none();
    tk::Class c(m, "Korrin", {}, "Abstract IODD device class.");
    define_event_enums(c);
    py::object identIndexes = range(16, 25);

    c.def("__init__", {"self", "master", "port", "iodd", tk::arg("baseDrv") = none},
          nullptr, tk::Fn<&body::init>{});
    c.def_static("encodePdLength", {"pdLen", tk::arg("sio") = false},
                 nullptr, tk::Fn<&body::encodePdLength>{});
    c.def_static("parsePdLength", {"pdLen", tk::arg("isPdIn") = false},
                 nullptr, tk::Fn<&body::parsePdLength>{});
    c.def_static("parseCycleTime", {"cycleTime"}, nullptr, tk::Fn<&body::parseCycleTime>{});
    c.def_static("parseCycleTimeMs", {"cycleTime"}, nullptr, tk::Fn<&body::parseCycleTimeMs>{});
    c.def_static("parseIolRev", {"val"}, nullptr, tk::Fn<&body::parseIolRev>{});
    c.def_static("toStr", {"obj"}, nullptr, tk::Fn<&body::toStr>{});
    c.def_static("parseDirectParameterPage", {"page", tk::arg("subIdx") = 0},
                 nullptr, tk::Fn<&body::parseDirectParameterPage>{});
    abstract(c, "connected", {"self"});
    c.def("isStreamingActive", {"self"}, nullptr, tk::Fn<&body::isStreamingActive>{});
    abstract(c, "hasIolink", {"self", tk::arg("diag") = false});
    abstract(c, "disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none});
    abstract(c, "connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none});
    c.def("isValid", {"self"}, nullptr, tk::Fn<&body::isValid>{});
    c.def("getDeviceInfo", {"self", tk::arg("identIndexes") = identIndexes, tk::arg("data") = none},
          nullptr, tk::Fn<&body::getDeviceInfo>{});
    c.def("getCachedDevIdent", {"self"}, nullptr, tk::Fn<&body::getCachedDevIdent>{});
    c.def("getCachedPage1", {"self"}, nullptr, tk::Fn<&body::getCachedPage1>{});
    c.def("getMasterInfo", {"self"}, nullptr, tk::Fn<&body::getMasterInfo>{});
    abstract(c, "read",
             {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
              tk::arg("data") = none});
    abstract(c, "write",
             {"self", "index", "subIdx", "data", tk::arg("simAccessRightsCheck") = true,
              tk::arg("simWriteValueCheck") = true});
    abstract(c, "readProcessData", {"self"});
    abstract(c, "writeProcessData", {"self", "pdOut"});
    abstract(c, "transferProcessData", {"self", "pdOut"});
    abstract(c, "getWriteProcessData", {"self"});
    abstract(c, "setWriteProcessDataValid", {"self", "pdValid"});
    c.def("readDigitalInput", {"self"}, nullptr, tk::Fn<&body::readDigitalInput>{});
    c.def("writeDigitalOutput", {"self", "value"}, nullptr, tk::Fn<&body::writeDigitalOutput>{});
    c.def("getWriteDigitalOutput", {"self"}, nullptr, tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("readSioInput", {"self"}, nullptr, tk::Fn<&body::readSioInput>{});
    c.def("writeSioOutput", {"self", "value"}, nullptr, tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteSioOutput", {"self"}, nullptr, tk::Fn<&body::getWriteSioOutput>{});
    c.def("streamProcessDataGetNumErrors", {"self"},
          nullptr, tk::Fn<&body::streamProcessDataGetNumErrors>{});
    c.def("streamProcessDataStart",
          {"self", tk::arg("filename") = none, tk::arg("sampleTimeMs") = 100,
           tk::arg("timedSampling") = none, tk::arg("iodd") = none, tk::arg("format") = "",
           tk::arg("append") = false, tk::arg("plot") = none, tk::arg("callback") = none,
           tk::arg("matlabFieldNaming") = false, tk::arg("readNamedValues") = none,
           tk::arg("maxPlotRows") = none, tk::kwargs("plotFigKwArgs")},
          nullptr, tk::Fn<&body::streamProcessDataStart>{});
    c.def("getStreamTable", {"self"}, nullptr, tk::Fn<&body::getStreamTable>{});
    c.def("streamProcessDataEstimatedTime",
          {"self", tk::arg("maxNumber") = 0, tk::arg("maxDurationSecs") = 0},
          nullptr, tk::Fn<&body::streamProcessDataEstimatedTime>{});
    c.def("streamProcessDataStop",
          {"self", tk::arg("maxNumber") = 0, tk::arg("maxDurationSecs") = 0},
          nullptr, tk::Fn<&body::streamProcessDataStop>{});
    c.def("readEvent", {"self"}, nullptr, tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable", {"self"}, nullptr, tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self"}, nullptr, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("getEventCollectionSize", {"self"}, nullptr, tk::Fn<&body::getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "size"},
          nullptr, tk::Fn<&body::setEventCollectionSize>{});
    c.def("getEventCollection", {"self"}, nullptr, tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self"}, nullptr, tk::Fn<&body::clearEventCollection>{});
    c.def("getEventCallback", {"self"}, nullptr, tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback", {"self", tk::arg("callback") = none, tk::arg("iodd") = none},
          nullptr, tk::Fn<&body::setEventCallback>{});
    c.def("hasIsduSupport", {"self"}, nullptr, tk::Fn<&body::hasIsduSupport>{});
    c.def("_connectReadPage1", {"self", tk::varargs("args")},
          nullptr, tk::Fn<&body::_connectReadPage1>{});
    abstract(c, "_updateTimeout", {"self", "minTimeout"});
    c.def_class("driverName", {"cls"}, nullptr, tk::Fn<&body::driverName>{});
    abstract(c, "getBaseDriverType", {}, nullptr, Wrap::Static);
    abstract(c, "getMasterDriverType", {}, nullptr, Wrap::Static);
    c.finish();
}

}  // namespace velmora::korrin
