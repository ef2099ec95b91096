// IfmUsbSerialBaseDriver: the family "ifm-USB" on the USB-serial base driver,
// its masters found by USB vendor and product ID.
#include "vendor_drivers/ifm/ifm_codec.h"

namespace velmora::vendor {

namespace {

constexpr long kUsbVendor = 0x2630;
constexpr long kUsbProduct = 0x1060;

}  // namespace

namespace IfmUsbSerialBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    tk::call_method(attr<"SerialBaseDriver">(), "__init__"_n, self, driverPaths, options,
                    portNumbering);
    init_base<"IfmBaseDriver">(self);
    tk::set(self, "_version"_n, "1.6.13"_n);
    tk::set(self, "_build"_n, "0004"_n);
    tk::set(self, "_datum"_n, "2024/11/21"_n);
    tk::set(self, "_active"_n, Py_True);
    tk::call_method(tk::get(attr<"IoddBaseDriver">(), "commonDrivers"_n), "addBaseDriver"_n, self);
    return py::none();
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match,
                    py::handle info, py::handle noLock) {
    static PyObject* vendors = py::make_tuple(kUsbVendor).release().ptr();
    return tk::call_method(self, "_getSerialMasters"_n, vendors, tk::integer<kUsbProduct>(),
                           address, options, match, info, noLock);
}

py::object discoveryBlink(py::handle, py::handle) { not_supported(); }
py::object driverName() { return text<"ifm-USB">(); }
py::object getMasterDriverType() { return attr<"IfmUsbSerialMasterDriver">(); }

}  // namespace IfmUsbSerialBaseDriver

}  // namespace velmora::vendor
