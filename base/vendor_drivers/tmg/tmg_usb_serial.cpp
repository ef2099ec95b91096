// TmgUsbSerial: member bodies.
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

namespace TmgUsbSerial {

py::object setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    return tk::call_method(tk::get(self, tk::name<"master">()),
                           tk::name<"setWriteProcessDataValid">(),
                           tk::get(self, tk::name<"port">()), pdValid);
}
py::object getBaseDriverType() { return attr<"TmgUsbSerialBaseDriver">(); }
py::object getMasterDriverType() { return attr<"TmgUsbSerialMasterDriver">(); }

}  // namespace TmgUsbSerial

}  // namespace velmora::vendor
