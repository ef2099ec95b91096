// SerialBaseDriver: the base driver of USB masters seen as serial ports:
// one instance per family, master drivers for targets, master info of a port
// and the search among the host's serial ports.
#include "driver_base/framework/base_driver.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/usb/usb.h"
#include "driver_base/transports/usb/codec/usb_naming.h"
#include "toolkit/api.h"
#include "driver_base/transports/usb/codec/usb_plan.h"
#include "driver_base/master/idle_master.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace velmora::korrin {

namespace {

// mapping.get(key, fallback)
py::object get_item(py::handle mapping, py::handle key, py::handle fallback) {
    return tk::call_method(mapping, "get"_n, key, fallback);
}

std::optional<long long> int_of(py::handle obj) { return tk::int_value(obj); }

// The UTF-8 form of a text; none for anything else (or a text that has none).
std::optional<std::string> utf8(py::handle obj) {
    const auto text = tk::utf8_text(obj);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The serial-number condition of a match: 0 any, none a port without serial
// number, a text that text; any other value matches no port.
usb::SerialWanted serial_wanted(py::handle serial) {
    using Kind = usb::SerialWanted::Kind;
    if (serial.is_none())
        return {Kind::Absent, {}};
    if (PyUnicode_Check(serial.ptr())) {
        std::optional<std::string> text = utf8(serial);
        return text ? usb::SerialWanted{Kind::Text, *text} : usb::SerialWanted{Kind::Never, {}};
    }
    if (tk::compare(serial, tk::integer<0>(), Py_EQ))
        return {Kind::Any, {}};
    return {Kind::Never, {}};
}

std::vector<long long> vendor_list(py::handle usbvid) {
    std::vector<long long> vendors;
    for (py::handle v : usbvid) {
        std::optional<long long> id = int_of(v);
        if (!id)
            tk::raise_builtin(PyExc_TypeError, "USB vendor IDs must be integers");
        vendors.push_back(*id);
    }
    return vendors;
}

// The port's device name equals the address without regard to letter case.
bool same_device(py::handle device, py::handle address) {
    if (!PyUnicode_Check(device.ptr()) || !PyUnicode_Check(address.ptr()))
        return false;
    if (PyUnicode_IS_ASCII(device.ptr()) && PyUnicode_IS_ASCII(address.ptr()))
        return usb::same_device(PyUnicode_AsUTF8(device.ptr()), PyUnicode_AsUTF8(address.ptr()));
    return tk::compare(tk::call_method(device, "lower"_n), tk::call_method(address, "lower"_n),
                       Py_EQ);
}

// The searches that run on this thread, by base driver: a search entered
// again from inside (the master-info read of a port without USB serial
// number) runs without taking the base driver's lock a second time.
thread_local std::vector<PyObject*> searching;

class SearchLock {
public:
    explicit SearchLock(py::handle self) : self_(self.ptr()) {
        nested_ = std::find(searching.begin(), searching.end(), self_) != searching.end();
        if (nested_)
            return;
        hold_.emplace(get(self, "_threadLock"_n));
        searching.push_back(self_);
    }
    ~SearchLock() {
        if (!nested_)
            searching.erase(std::find(searching.begin(), searching.end(), self_));
    }
    SearchLock(const SearchLock&) = delete;
    SearchLock& operator=(const SearchLock&) = delete;

private:
    PyObject* self_;
    bool nested_ = false;
    std::optional<tk::Hold> hold_;  // released after the entry above is gone
};

// The identity fields of a bridge, from the master info or, when that is
// empty, from the port's own USB texts.
struct BridgeFields {
    py::object vendorId, deviceId, vendor, productName, productCode, fwVersion;
};

BridgeFields bridge_fields(py::handle info, py::handle port, py::handle vid, py::handle pid,
                           py::handle manufacturer) {
    py::object none = py::none();
    if (!tk::truthy(info))
        return {py::reinterpret_borrow<py::object>(vid),
                py::reinterpret_borrow<py::object>(pid),
                py::reinterpret_borrow<py::object>(manufacturer),
                get(port, "description"_n),
                get(port, "product"_n),
                none};
    BridgeFields f;
    if (tk::contains(info, "Vendor ID"_n)) {
        f.vendorId = tk::item(info, "Vendor ID"_n);
        f.deviceId = get_item(info, "Device ID"_n, none);
    } else {
        f.vendorId = py::reinterpret_borrow<py::object>(vid);
        f.deviceId = py::reinterpret_borrow<py::object>(pid);
    }
    f.vendor = tk::item(info, "Vendor Name"_n);
    f.productName = tk::item(info, "Product Name"_n);
    f.productCode = tk::item(info, "Product Code"_n);
    f.fwVersion = tk::item(info, "Firmware Version"_n);
    return f;
}

// The port's manufacturer text without surrounding white space; a port that
// reports none (or no text) gives the empty text.
py::object manufacturer_of(py::handle port) {
    py::object text = get(port, "manufacturer"_n);
    if (!PyUnicode_Check(text.ptr()))
        return py::reinterpret_borrow<py::object>(""_n);
    return tk::call_method(text, "strip"_n);
}

}  // namespace

namespace SerialBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    refuse_second_instance(self);
    py::handle none = Py_None;
    set(self, "_version"_n, none);
    set(self, "_build"_n, none);
    set(self, "_datum"_n, none);
    tk::call_method(master::base_class(), "__init__"_n, self, driverPaths, options, portNumbering);
    tk::call_method(self, "refreshOptions"_n, options);
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address = master::target_address(target);
    if (tk::truthy(connect))
        tk::api_object();  // a clear error before the port opens
    py::object cls = tk::call_method(self, "getMasterDriverType"_n);
    // A port where this base driver left a master unconnected (discovery's
    // probe, a master disconnected): the new master takes its place.
    return master::open_in_place(self, address, [&]() -> py::object {
        try {
            return tk::call(cls, self, target, options, connect);
        } catch (py::error_already_set& e) {
            if (e.matches(tk::pellisk("DriverException")) ||
                usb::is_serial_error(e, "SerialTimeoutException"))
                tk::raise_from(
                    tk::call(tk::pellisk("CouldNotOpenMasterException"), tk::str_of(e.value())),
                    e.value());
            throw;
        }
    });
}

py::object getMasterInfo(py::handle self, py::handle address) {
    py::object pair = tk::call_method(self, "_getMasterInfo"_n, address);
    return tk::steal(PySequence_GetItem(pair.ptr(), 0));
}

py::object _getMasterInfo(py::handle self, py::handle address, py::handle options,
                          py::handle noLock) {
    py::object reg = master::registry();
    if (!tk::truthy(tk::call_method(reg, "checkMasterDriver"_n, address))) {
        // The family's master driver reads the master info while it is made.
        py::object drv = tk::call_method(self, "getMaster"_n, address, options);
        return py::make_tuple(get(drv, "_masterInfo"_n), drv);
    }
    py::object drv = tk::call_method(reg, "getMasterDriver"_n, address);
    if (get(drv, "baseDrv"_n).ptr() != self.ptr())
        return py::make_tuple(py::none(), py::none());

    bool connected = tk::truthy(tk::call_method(drv, "connected"_n));
    py::object running = tk::optional_attr(drv, "_reconnectRunning"_n);
    py::object info;
    if (usb::reconnecting_here(drv)) {
        // This thread holds the master's lock: read with the caller's noLock,
        // or take the cached identity of a port that did not reopen.
        info = connected ? tk::call_method(drv, "getUsbMasterInfo"_n, options, noLock)
                         : get(drv, "_masterInfo"_n);
    } else if (running && tk::truthy(running)) {
        // Reconnecting on another thread, which holds the master's lock and
        // may wait for this search: its cached identity, no probe.
        info = get(drv, "_masterInfo"_n);
    } else if (connected) {
        info = tk::call_method(drv, "getUsbMasterInfo"_n, options, py::handle(Py_False));
    } else {
        tk::call_method(drv, "connect"_n, options, py::handle(Py_True));  // a probe: check true
        info = get(drv, "_masterInfo"_n);
        tk::call_method(drv, "disconnect"_n);
    }
    return py::make_tuple(info, drv);
}

py::object _getSerialMasters(py::handle self, py::handle usbvid, py::handle usbpid,
                             py::handle address, py::handle options, py::handle match,
                             py::handle info, py::handle noLock) {
    py::object start = mod("time", "time")();
    py::object none = py::none();
    bool has_match = tk::truthy(match);
    py::object serial = has_match ? get_item(match, "serial"_n, tk::integer<0>())
                                  : py::reinterpret_borrow<py::object>(tk::integer<0>());
    py::object pid = py::reinterpret_borrow<py::object>(usbpid);
    if (tk::compare(pid, tk::integer<0>(), Py_EQ) && has_match)
        pid = get_item(match, "usbpid"_n, tk::integer<0>());
    bool addr_check =
        !tk::truthy(options) || tk::truthy(get_item(options, "addrCheck"_n, py::handle(Py_True)));
    bool has_address = tk::truthy(address);
    py::list masters;
    if (addr_check && has_address && tk::truthy(tk::call_method(self, "isIpAddress"_n, address)))
        return masters;

    usb::PortFilter filter;
    filter.vendors = vendor_list(usbvid);
    filter.serial = serial_wanted(serial);
    if (!tk::compare(pid, tk::integer<0>(), Py_EQ)) {
        std::optional<long long> product = int_of(pid);
        if (!product)  // no port reports such a product ID
            filter.serial = {usb::SerialWanted::Kind::Never, {}};
        else
            filter.product = *product;
    }
    bool given_info = has_address && tk::truthy(info);
    py::object opts = py::reinterpret_borrow<py::object>(options);

    {
        SearchLock lock(self);
        for (py::handle port : usb::comports()) {
            py::object vid = get(port, "vid"_n);
            py::object pidp = get(port, "pid"_n);
            py::object serialNumber = get(port, "serial_number"_n);
            usb::PortIds ids{int_of(vid), int_of(pidp), utf8(serialNumber)};
            // A serial number that is no text passes only where any is accepted.
            bool odd_serial = !serialNumber.is_none() && !ids.serial;
            if (odd_serial && filter.serial.kind != usb::SerialWanted::Kind::Any)
                continue;
            if (!usb::accepts(filter, ids))
                continue;
            py::object device = get(port, "device"_n);
            if (has_address && !same_device(device, address))
                continue;

            py::object manufacturer = manufacturer_of(port);
            py::dict special;
            special["USB VID"_n] = vid;
            special["USB PID"_n] = pidp;
            special["USB Manufacturer"_n] = manufacturer;

            py::object masterInfo, masterDrv = none;
            if (given_info) {
                masterInfo = py::reinterpret_borrow<py::object>(info);
            } else {
                // The master-info read needs the API object: its refusal ends the
                // search, whether a master driver is made for the port or found.
                tk::api_object();
                if (opts.is_none())
                    opts = py::dict();
                tk::set_item(opts, "serial"_n, serialNumber);
                tk::set_item(opts, "special"_n, special);
                try {
                    py::object pair =
                        tk::call_method(self, "_getMasterInfo"_n, device, opts, noLock);
                    std::vector<py::object> two = devices::unpack(pair, 2);
                    masterInfo = two[0];
                    masterDrv = two[1];
                } catch (py::error_already_set& e) {
                    if (!e.matches(tk::pellisk("CouldNotOpenMasterException")))
                        throw;
                    continue;
                }
                if (masterInfo.is_none())
                    continue;
            }

            BridgeFields f = bridge_fields(masterInfo, port, vid, pidp, manufacturer);
            masters.append(tk::call_method(self, "_genMasterBridge"_n, device, none, f.vendorId,
                                           f.deviceId, get(port, "name"_n), f.vendor, f.productName,
                                           f.productCode, f.fwVersion, serialNumber, special,
                                           masterDrv));
            py::object elapsed =
                tk::steal(PyNumber_Subtract(mod("time", "time")().ptr(), start.ptr()));
            py::object stat = tk::call_method(self, "_getStat"_n, device);
            tk::add_stat(stat, "discoveryAllDuration"_n, elapsed);
        }
    }
    if (has_address && PyList_GET_SIZE(masters.ptr()) == 1)
        return masters[0];
    return masters;
}

// Fixed answer: serial ports are assumed to exist on every machine.
py::object exist(py::handle) { return py::make_tuple(true, false, py::none(), py::none()); }

py::object _usbToNameCode(py::handle vid, py::handle pid) {
    long long v = PyLong_AsLongLong(vid.ptr()), p = -1;
    if (!PyErr_Occurred())
        p = PyLong_AsLongLong(pid.ptr());
    if (PyErr_Occurred()) {
        // Not an ID the table can hold (a float, an int out of range): no row.
        if (!PyErr_ExceptionMatches(PyExc_TypeError) &&
            !PyErr_ExceptionMatches(PyExc_OverflowError))
            throw py::error_already_set();
        PyErr_Clear();
        v = p = -1;
    }
    usb::MasterName n = usb::master_name(v, p);
    if (!n.code.empty())
        return py::make_tuple(n.name, n.code);
    static PyObject* format = PyUnicode_InternFromString("vid 0x%04X, pid 0x%04X");
    py::object code =
        tk::steal(PyNumber_Remainder(format, py::make_tuple(py::reinterpret_borrow<py::object>(vid),
                                                            py::reinterpret_borrow<py::object>(pid))
                                                 .ptr()));
    return py::make_tuple(n.name, code);
}

}  // namespace SerialBaseDriver

}  // namespace velmora::korrin
