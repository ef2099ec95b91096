// TmgUsbSerial: member bodies.
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

namespace TmgUsbSerial {

// Passes the process data valid flag to the master together with this object's own port, and names
// the base and master driver classes that go with it.
py::object setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    return tk::call_method(tk::get(self, "master"_n), "setWriteProcessDataValid"_n,
                           tk::get(self, "port"_n), pdValid);
}
py::object getBaseDriverType() { return attr<"TmgUsbSerialBaseDriver">(); }
py::object getMasterDriverType() { return attr<"TmgUsbSerialMasterDriver">(); }

}  // namespace TmgUsbSerial

}  // namespace velmora::vendor
