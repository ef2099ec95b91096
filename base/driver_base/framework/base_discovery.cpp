// IoddBaseDriver discovery contract helpers: master records, the process-wide
// note of which family met which master address, the null master, address
// conversions; and the IP command set's discoveryBlink.
#include "driver_base/framework/base_driver.h"
#include "toolkit/api.h"

namespace velmora::korrin {
namespace {

// Family name -> the master addresses it met; class state, so any mapping may stand there.
py::object master_ips() { return get(base_driver_class(), "_masterIps"_n); }

// Serialises the creation of the null master; reentrant, so a BaseMaster
// constructor that asks for the null master does not block itself.
py::handle null_master_lock() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> lock;
    return lock.call_once_and_store_result([] { return mod("threading", "RLock")(); }).get_stored();
}

}  // namespace

namespace IoddBaseDriver {

py::object connect(py::handle self, py::handle target, py::handle options) {
    tk::api_object();  // a clear error before any master is looked for
    return self.attr("getMaster")(target, options, true);
}

py::object _genMasterBridge(py::handle self, py::handle address, py::handle mac,
                            py::handle vendorId, py::handle deviceId, py::handle name,
                            py::handle vendor, py::handle productName, py::handle productCode,
                            py::handle fwVersion, py::handle serialNumber, py::handle special,
                            py::handle masterDrv) {
    return attr("IoddMasterBridge")(self, address, mac, vendorId, deviceId, name, vendor,
                                    productName, productCode, fwVersion, serialNumber, special,
                                    masterDrv);
}

py::object _registerMasterIp(py::handle self, py::handle address) {
    py::object name = self.attr("driverName")();
    py::object ips = master_ips();
    // With text addresses no interpreter code runs between the look-up and the
    // change, so under the GIL each registration is one step for concurrent callers.
    py::object list = tk::optional_item(ips, name);
    if (!list) {
        py::list fresh;
        fresh.append(address);
        tk::set_item(ips, name, fresh);
    } else if (!tk::contains(list, address)) {
        tk::call_method(list, "append"_n, address);
    }
    return py::none();
}

py::object _hasMasterIp(py::handle address, py::handle ignoreDriver) {
    // Over a snapshot: registrations of other threads may come in meanwhile.
    py::object entries = tk::steal(PySequence_List(tk::call_method(master_ips(), "items"_n).ptr()));
    for (py::handle entry : entries) {
        auto [name, addresses] = tk::unpack_pair(entry);
        if (tk::contains(addresses, address) && !tk::compare(name, ignoreDriver, Py_EQ))
            return py::bool_(true);
    }
    return py::bool_(false);
}

py::object clearMasterIps() {
    tk::call_method(master_ips(), "clear"_n);
    return py::none();
}

py::object getBaseMaster() {
    py::object cls = base_driver_class();
    py::object current = get(cls, "_basemaster"_n);
    if (!current.is_none())
        return current;
    tk::Hold guard(null_master_lock());
    current = get(cls, "_basemaster"_n);
    if (current.is_none()) {
        current = attr("BaseMaster")();
        cls.attr("_basemaster") = current;
    }
    return current;
}

py::object isIpAddress(py::handle addr) {
    try {
        mod("ipaddress", "ip_address")(addr);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError))
            throw;
        return py::bool_(false);
    }
    return py::bool_(true);
}

py::object _targetToAddress(py::handle target) {
    if (PyUnicode_Check(target.ptr()))
        return py::reinterpret_borrow<py::object>(target);
    if (py::isinstance(target, attr("IoddMasterBridge")))
        return target.attr("address");
    return py::none();
}

py::object _vidToStr(py::handle vid, py::handle default_) {
    py::object master = attr("IoddMasterDriver");
    master.attr("_readVendorList")();
    py::object vendors = master.attr("_vendors");
    if (!vendors.is_none() && tk::truthy(vendors)) {
        py::object name;
        try {
            name = vendors.attr("get")(vid);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError))  // an unhashable ID is simply not listed
                throw;
        }
        if (name && !name.is_none() && tk::truthy(name))
            return name;
    }
    if (tk::truthy(default_))
        return py::reinterpret_borrow<py::object>(default_);
    return py::str("vid ") + py::str(vid);
}

}  // namespace IoddBaseDriver

namespace IpMasterCommands {

py::object discoveryBlink(py::handle self) {
    py::object master = self.attr("_master");
    master.attr("baseDrv").attr("discoveryBlink")(master.attr("address"));
    return py::none();
}

}  // namespace IpMasterCommands
}  // namespace velmora::korrin
