// Declaration of TmgUsbSerial: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/tmg/tmg.h"

namespace velmora::vendor {

void define_tmg_usb_serial(py::module_ m) {
    namespace body = TmgUsbSerial;
    tk::Class c(m, "TmgUsbSerial", {m.attr("UsbSerial")}, "TMG USB IO-Link driver.");
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
