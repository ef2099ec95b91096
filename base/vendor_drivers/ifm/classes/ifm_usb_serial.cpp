// Declaration of IfmUsbSerial: class data and members in definition order.
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

void define_ifm_usb_serial(py::module_ m) {
    namespace body = IfmUsbSerial;
    tk::Class c(m, "IfmUsbSerial", {m.attr("UsbSerial")}, "ifm USB IO-Link driver.");
    c.def("setWriteProcessDataValid", {"self", "pdValid"},
          tk::Fn<&body::setWriteProcessDataValid>{});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.finish();
}

}  // namespace velmora::vendor
