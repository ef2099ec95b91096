// TmgUsbSerial: member bodies.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

namespace TmgUsbSerial {

py::object setWriteProcessDataValid(py::handle, py::handle) {
    not_yet("TmgUsbSerial.setWriteProcessDataValid");
}
py::object getBaseDriverType() { return attr<"TmgUsbSerialBaseDriver">(); }
py::object getMasterDriverType() { return attr<"TmgUsbSerialMasterDriver">(); }

}  // namespace TmgUsbSerial

}  // namespace velmora::vendor
