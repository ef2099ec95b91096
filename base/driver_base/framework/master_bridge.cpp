// IoddMasterBridge: the read-only record of one discovered master.
#include "driver_base/framework/base_driver.h"

namespace velmora::korrin {
namespace {}  // namespace

namespace IoddMasterBridge {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle mac,
                py::handle vendorId, py::handle deviceId, py::handle name, py::handle vendor,
                py::handle productName, py::handle productCode, py::handle fwVersion,
                py::handle serialNumber, py::handle special, py::handle masterDrv) {
    set(self, "_base"_n, baseDrv);
    set(self, "_address"_n, address);
    set(self, "_mac"_n, mac);
    set(self, "_vendorId"_n, vendorId);
    set(self, "_deviceId"_n, deviceId);
    set(self, "_name"_n, name);
    set(self, "_vendor"_n, vendor);
    set(self, "_productName"_n, productName);
    set(self, "_productCode"_n, productCode);
    set(self, "_fwVersion"_n, fwVersion);
    set(self, "_serialNumber"_n, serialNumber);
    set(self, "_special"_n, special);
    set(self, "_master"_n, masterDrv);
    return py::none();
}

py::object address_get(py::handle self) { return get(self, "_address"_n); }
py::object mac_get(py::handle self) { return get(self, "_mac"_n); }
py::object vendorId_get(py::handle self) { return get(self, "_vendorId"_n); }
py::object deviceId_get(py::handle self) { return get(self, "_deviceId"_n); }
py::object name_get(py::handle self) { return get(self, "_name"_n); }
py::object vendor_get(py::handle self) { return get(self, "_vendor"_n); }
py::object productName_get(py::handle self) { return get(self, "_productName"_n); }
py::object productCode_get(py::handle self) { return get(self, "_productCode"_n); }
py::object fwVersion_get(py::handle self) { return get(self, "_fwVersion"_n); }
py::object serial_get(py::handle self) { return get(self, "_serialNumber"_n); }
py::object special_get(py::handle self) { return get(self, "_special"_n); }

py::object repr(py::handle self) {
    py::dict fields;
    fields["address"] = get(self, "_address"_n);
    fields["MAC address"] = get(self, "_mac"_n);
    fields["vendor ID"] = get(self, "_vendorId"_n);
    fields["device ID"] = get(self, "_deviceId"_n);
    fields["name"] = get(self, "_name"_n);
    fields["vendor"] = get(self, "_vendor"_n);
    fields["product name"] = get(self, "_productName"_n);
    fields["product code"] = get(self, "_productCode"_n);
    fields["firmware version"] = get(self, "_fwVersion"_n);
    fields["serial number"] = get(self, "_serialNumber"_n);
    fields["special"] = get(self, "_special"_n);
    py::dict outer;
    outer["IoddMasterBridge"] = fields;
    return json_text(outer);
}

}  // namespace IoddMasterBridge
}  // namespace velmora::korrin
