// Declaration of CommDriver: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/devices/device.h"

namespace velmora::korrin {

void define_comm_driver(py::module_ m) {
    namespace body = CommDriver;
    py::object none = py::none();
    tk::Class c(m, "CommDriver", {}, "Generic communication driver.");
    c.def("__init__", {"self"}, tk::Fn<&body::init>{});
    c.def("_processEventTmg", {"self", "ret", tk::arg("address") = none},
          tk::Fn<&body::_processEventTmg>{});
    abstract(c, "_processEvent",
             {"self", "port", "ret", "address", "parseRawEvent",
              tk::arg("processMasterEvents") = none, tk::arg("store") = true});
    abstract(c, "_processMasterEventsState",
             {"self", "mode", "code", "instance", "address", "port"});
    abstract(c, "_checkUpdateEvents", {"self", tk::arg("address") = none});
    c.def_static("_processEventEx",
                 {"port", "ret", "address", "events", "eventOrder", "eventCounters",
                  "eventBufferSize", "parseRawEvent", "processMasterEventsState", "store"},
                 tk::Fn<&body::_processEventEx>{});
    c.def_static("_parseTmgRawEvent", {"ret", "port", "address", "eventCounters"},
                 tk::Fn<&body::_parseTmgRawEvent>{});
    c.def_static("_parseRestEvent", {"ret", "port", "address", "eventCounters"},
                 tk::Fn<&body::_parseRestEvent>{});
    c.finish();
}

}  // namespace velmora::korrin
