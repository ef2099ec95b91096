// TmgUsbSerialBaseDriver: member bodies.
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

namespace TmgUsbSerialBaseDriver {

namespace {
// Registers the TMG USB driver and hands discovery to self's _getSerialMasters, narrowed to one
// USB vendor number. Construction runs the SerialBaseDriver initialiser first and calls
// addBaseDriver last, so the registry receives an object whose version fields and _active are
// already set.
constexpr long kUsbVendor = 0x2843;
}

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    tk::call_method(attr<"SerialBaseDriver">(), "__init__"_n, self, driverPaths, options,
                    portNumbering);
    tk::set(self, "_version"_n, text<"1.6.13">());
    tk::set(self, "_build"_n, text<"0005">());
    tk::set(self, "_datum"_n, text<"2024/11/21">());
    tk::set(self, "_active"_n, Py_True);
    tk::call_method(registry(), "addBaseDriver"_n, self);
    return py::none();
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match,
                    py::handle info, py::handle noLock) {
    // Built on the first call and never freed, so no Python object is destroyed after the
    // interpreter has shut down.
    static const py::object* vendors = new py::object(py::make_tuple(kUsbVendor));
    return tk::call_method(self, "_getSerialMasters"_n, *vendors, tk::integer<0>(), address,
                           options, match, info, noLock);
}

py::object discoveryBlink(py::handle, py::handle) { not_supported(); }
py::object driverName() { return text<"TMG-USB">(); }
py::object getMasterDriverType() { return attr<"TmgUsbSerialMasterDriver">(); }

}  // namespace TmgUsbSerialBaseDriver

}  // namespace velmora::vendor
