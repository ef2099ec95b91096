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
                 tk::Fn<&body::encodePdLength>{});
    c.def_static("parsePdLength", {"pdLen", tk::arg("isPdIn") = false},
                 tk::Fn<&body::parsePdLength>{});
    c.def_static("parseCycleTime", {"cycleTime"}, tk::Fn<&body::parseCycleTime>{});
    c.def_static("parseCycleTimeMs", {"cycleTime"}, tk::Fn<&body::parseCycleTimeMs>{});
    c.def_static("parseIolRev", {"val"}, tk::Fn<&body::parseIolRev>{});
    c.def_static("toStr", {"obj"}, tk::Fn<&body::toStr>{});
    c.def_static("parseDirectParameterPage", {"page", tk::arg("subIdx") = 0},
                 tk::Fn<&body::parseDirectParameterPage>{});
    abstract(c, "connected", {"self"});
    c.def("isStreamingActive", {"self"}, tk::Fn<&body::isStreamingActive>{});
    abstract(c, "hasIolink", {"self", tk::arg("diag") = false});
    abstract(c, "disconnect", {"self", tk::arg("options") = none, tk::arg("iodd") = none});
    abstract(c, "connect", {"self", tk::arg("options") = none, tk::arg("iodd") = none});
    c.def("isValid", {"self"}, tk::Fn<&body::isValid>{});
    c.def("getDeviceInfo", {"self", tk::arg("identIndexes") = identIndexes, tk::arg("data") = none},
          tk::Fn<&body::getDeviceInfo>{});
    c.def("getCachedDevIdent", {"self"}, tk::Fn<&body::getCachedDevIdent>{});
    c.def("getCachedPage1", {"self"}, tk::Fn<&body::getCachedPage1>{});
    c.def("getMasterInfo", {"self"}, tk::Fn<&body::getMasterInfo>{});
    abstract(c, "read",
             {"self", "index", tk::arg("subIdx") = 0, tk::arg("simAccessRightsCheck") = true,
              tk::arg("data") = none});
    abstract(c, "write",
             master_params::device_write());
    abstract(c, "readProcessData", {"self"});
    abstract(c, "writeProcessData", {"self", "pdOut"});
    abstract(c, "transferProcessData", {"self", "pdOut"});
    abstract(c, "getWriteProcessData", {"self"});
    abstract(c, "setWriteProcessDataValid", {"self", "pdValid"});
    c.def("readDigitalInput", {"self"}, tk::Fn<&body::readDigitalInput>{});
    c.def("writeDigitalOutput", {"self", "value"}, tk::Fn<&body::writeDigitalOutput>{});
    c.def("getWriteDigitalOutput", {"self"}, tk::Fn<&body::getWriteDigitalOutput>{});
    c.def("readSioInput", {"self"}, tk::Fn<&body::readSioInput>{});
    c.def("writeSioOutput", {"self", "value"}, tk::Fn<&body::writeSioOutput>{});
    c.def("getWriteSioOutput", {"self"}, tk::Fn<&body::getWriteSioOutput>{});
    c.def("streamProcessDataGetNumErrors", {"self"},
          tk::Fn<&body::streamProcessDataGetNumErrors>{});
    c.def("streamProcessDataStart",
          {"self", tk::arg("filename") = none, tk::arg("sampleTimeMs") = 100,
           tk::arg("timedSampling") = none, tk::arg("iodd") = none, tk::arg("format") = "",
           tk::arg("append") = false, tk::arg("plot") = none, tk::arg("callback") = none,
           tk::arg("matlabFieldNaming") = false, tk::arg("readNamedValues") = none,
           tk::arg("maxPlotRows") = none, tk::kwargs("plotFigKwArgs")},
          tk::Fn<&body::streamProcessDataStart>{});
    c.def("getStreamTable", {"self"}, tk::Fn<&body::getStreamTable>{});
    c.def("streamProcessDataEstimatedTime",
          {"self", tk::arg("maxNumber") = 0, tk::arg("maxDurationSecs") = 0},
          tk::Fn<&body::streamProcessDataEstimatedTime>{});
    c.def("streamProcessDataStop",
          {"self", tk::arg("maxNumber") = 0, tk::arg("maxDurationSecs") = 0},
          tk::Fn<&body::streamProcessDataStop>{});
    c.def("readEvent", {"self"}, tk::Fn<&body::readEvent>{});
    c.def("getStatusEventAvailable", {"self"}, tk::Fn<&body::getStatusEventAvailable>{});
    c.def("getStatusPdInvalid", {"self"}, tk::Fn<&body::getStatusPdInvalid>{});
    c.def("getEventCollectionSize", {"self"}, tk::Fn<&body::getEventCollectionSize>{});
    c.def("setEventCollectionSize", {"self", "size"},
          tk::Fn<&body::setEventCollectionSize>{});
    c.def("getEventCollection", {"self"}, tk::Fn<&body::getEventCollection>{});
    c.def("clearEventCollection", {"self"}, tk::Fn<&body::clearEventCollection>{});
    c.def("getEventCallback", {"self"}, tk::Fn<&body::getEventCallback>{});
    c.def("setEventCallback", {"self", tk::arg("callback") = none, tk::arg("iodd") = none},
          tk::Fn<&body::setEventCallback>{});
    c.def("hasIsduSupport", {"self"}, tk::Fn<&body::hasIsduSupport>{});
    c.def("_connectReadPage1", {"self", tk::varargs("args")},
          tk::Fn<&body::_connectReadPage1>{});
    abstract(c, "_updateTimeout", {"self", "minTimeout"});
    c.def_class("driverName", {"cls"}, tk::Fn<&body::driverName>{});
    abstract(c, "getBaseDriverType", {}, nullptr, Wrap::Static);
    abstract(c, "getMasterDriverType", {}, nullptr, Wrap::Static);
    c.finish();
}

}  // namespace velmora::korrin
