// IoddMasterBridge: the read-only record of one discovered master.
#include "driver_base/framework/base_driver.h"

namespace velmora::korrin {
namespace {

}  // namespace

namespace IoddMasterBridge {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle mac,
                py::handle vendorId, py::handle deviceId, py::handle name, py::handle vendor,
                py::handle productName, py::handle productCode, py::handle fwVersion,
                py::handle serialNumber, py::handle special, py::handle masterDrv) {
    set(self, tk::name<"_base">(), baseDrv);
    set(self, tk::name<"_address">(), address);
    set(self, tk::name<"_mac">(), mac);
    set(self, tk::name<"_vendorId">(), vendorId);
    set(self, tk::name<"_deviceId">(), deviceId);
    set(self, tk::name<"_name">(), name);
    set(self, tk::name<"_vendor">(), vendor);
    set(self, tk::name<"_productName">(), productName);
    set(self, tk::name<"_productCode">(), productCode);
    set(self, tk::name<"_fwVersion">(), fwVersion);
    set(self, tk::name<"_serialNumber">(), serialNumber);
    set(self, tk::name<"_special">(), special);
    set(self, tk::name<"_master">(), masterDrv);
    return py::none();
}

py::object address_get(py::handle self) { return get(self, tk::name<"_address">()); }
py::object mac_get(py::handle self) { return get(self, tk::name<"_mac">()); }
py::object vendorId_get(py::handle self) { return get(self, tk::name<"_vendorId">()); }
py::object deviceId_get(py::handle self) { return get(self, tk::name<"_deviceId">()); }
py::object name_get(py::handle self) { return get(self, tk::name<"_name">()); }
py::object vendor_get(py::handle self) { return get(self, tk::name<"_vendor">()); }
py::object productName_get(py::handle self) { return get(self, tk::name<"_productName">()); }
py::object productCode_get(py::handle self) { return get(self, tk::name<"_productCode">()); }
py::object fwVersion_get(py::handle self) { return get(self, tk::name<"_fwVersion">()); }
py::object serial_get(py::handle self) { return get(self, tk::name<"_serialNumber">()); }
py::object special_get(py::handle self) { return get(self, tk::name<"_special">()); }

py::object repr(py::handle self) {
    py::dict fields;
    fields["address"] = get(self, tk::name<"_address">());
    fields["MAC address"] = get(self, tk::name<"_mac">());
    fields["vendor ID"] = get(self, tk::name<"_vendorId">());
    fields["device ID"] = get(self, tk::name<"_deviceId">());
    fields["name"] = get(self, tk::name<"_name">());
    fields["vendor"] = get(self, tk::name<"_vendor">());
    fields["product name"] = get(self, tk::name<"_productName">());
    fields["product code"] = get(self, tk::name<"_productCode">());
    fields["firmware version"] = get(self, tk::name<"_fwVersion">());
    fields["serial number"] = get(self, tk::name<"_serialNumber">());
    fields["special"] = get(self, tk::name<"_special">());
    py::dict outer;
    outer["IoddMasterBridge"] = fields;
    return json_text(outer);
}

}  // namespace IoddMasterBridge
}  // namespace velmora::korrin
