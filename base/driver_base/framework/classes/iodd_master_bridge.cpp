// Declaration of IoddMasterBridge: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/framework/base_driver.h"

namespace velmora::korrin {

void define_iodd_master_bridge(py::module_ m) {
    namespace body = IoddMasterBridge;
    py::object none = py::none();
    tk::Class c(m, "IoddMasterBridge", {}, "IODD master bridge class.");
    c.def("__init__",
          {"self", "baseDrv", "address", "mac", "vendorId", "deviceId", "name", "vendor",
           "productName", "productCode", "fwVersion", "serialNumber", tk::arg("special") = none,
           tk::arg("masterDrv") = none},
          tk::Fn<&body::init>{});
    c.property("address", "Master address.", tk::Fn<&body::address_get>{});
    c.property("mac", "Master MAC address.", tk::Fn<&body::mac_get>{});
    c.property("vendorId", "Master vendor ID.", tk::Fn<&body::vendorId_get>{});
    c.property("deviceId", "Master device ID.", tk::Fn<&body::deviceId_get>{});
    c.property("name", "Master station name.", tk::Fn<&body::name_get>{});
    c.property("vendor", "Master vendor name.", tk::Fn<&body::vendor_get>{});
    c.property("productName", "Master product name.", tk::Fn<&body::productName_get>{});
    c.property("productCode", "Master product code.", tk::Fn<&body::productCode_get>{});
    c.property("fwVersion", "Master firmware version.", tk::Fn<&body::fwVersion_get>{});
    c.property("serial", "Master serial number.", tk::Fn<&body::serial_get>{});
    c.property("special", "Master special informations.", tk::Fn<&body::special_get>{});
    c.def("__repr__", {"self"}, "Returns the object data in JSON format", tk::Fn<&body::repr>{});
    c.finish();
}

}  // namespace velmora::korrin
