// Declaration of UsbCommDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

void define_usb_comm_driver(py::module_ m) {
    namespace body = UsbCommDriver;
    py::object none = py::none();
    tk::Class c(m, "UsbCommDriver", {m.attr("CommDriver")}, "Generic USB communication driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.def("clearStreamBuffer", {"self"}, "Drop the stream data received and not yet read.",
          tk::Fn<&body::clearStreamBuffer>{});
    c.def("getStreamBuffer", {"self"}, "The stream data received and not yet read.",
          tk::Fn<&body::getStreamBuffer>{});
    c.def("_processEvent",
          {"self", "port", "ret", "address", "parseRawEvent", tk::arg("processMasterEvents") = none,
           tk::arg("store") = true},
          tk::Fn<&body::_processEvent>{});
    c.def("_processUsbMasterTmgEventsState",
          {"self", "mode", "code", "instance", "address", "port"},
          tk::Fn<&body::_processUsbMasterTmgEventsState>{});
    c.def("_processUsbMasterStdEventsState",
          {"self", "mode", "code", "instance", "address", "port"},
          tk::Fn<&body::_processUsbMasterStdEventsState>{});
    c.def("_getStatusEventAvailableFromBuffer", {"self", tk::arg("port") = none},
          tk::Fn<&body::_getStatusEventAvailableFromBuffer>{});
    c.finish();
}

}  // namespace velmora::korrin
