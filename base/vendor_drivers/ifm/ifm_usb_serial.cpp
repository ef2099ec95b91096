// IfmUsbSerial: member bodies.
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

namespace IfmUsbSerial {

py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }
py::object getBaseDriverType() { return attr<"IfmUsbSerialBaseDriver">(); }
py::object getMasterDriverType() { return attr<"IfmUsbSerialMasterDriver">(); }

}  // namespace IfmUsbSerial

}  // namespace velmora::vendor
