// The event mix-in CommDriver: raw vendor events into per-port buffers.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/device.h"

namespace velmora::korrin {

namespace CommDriver {

py::object init(py::handle) { not_yet("CommDriver.__init__"); }
py::object _processEventTmg(py::handle, py::handle, py::handle) {
    not_yet("CommDriver._processEventTmg");
}
py::object _processEventEx(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                           py::handle, py::handle, py::handle, py::handle) {
    not_yet("CommDriver._processEventEx");
}
py::object _parseTmgRawEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("CommDriver._parseTmgRawEvent");
}
py::object _parseRestEvent(py::handle, py::handle, py::handle, py::handle) {
    not_yet("CommDriver._parseRestEvent");
}

}  // namespace CommDriver

}  // namespace velmora::korrin
