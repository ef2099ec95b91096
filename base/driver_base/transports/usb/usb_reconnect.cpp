// UsbSerialMasterDriver: reconnection under the same or a new device name,
// the port modes written back, status flags, event-check suspension and the
// event buffer.
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/usb/usb.h"
#include "driver_base/transports/usb/codec/usb_plan.h"
#include "driver_base/master/idle_master.h"
#include "toolkit/blocking.h"

#include <vector>

namespace velmora::korrin {

namespace {

bool equal(py::handle a, py::handle b) { return tk::compare(a, b, Py_EQ); }

// A new port object for a device name, opened at once, exclusive.
py::object open_new_port(py::handle address) {
    return tk::call_kw<"baudrate", "exclusive">(usb::serial_attr("Serial"), {address},
                                                {tk::integer<usb::kBaudRate>(), Py_True});
}

// The master's identity as reconnect looks for it.
struct Identity {
    py::object vendorId, deviceId, productName, serial, usbPid;
};

Identity identity_of(py::handle info) {
    bool iolink =
        usb::identity_keys(tk::contains(info, "Vendor ID"_n), tk::contains(info, "Device ID"_n)) ==
        usb::IdentityKeys::IoLink;
    Identity id;
    id.vendorId = tk::item(info, iolink ? "Vendor ID"_n : "USB VID"_n);
    id.deviceId = tk::item(info, iolink ? "Device ID"_n : "USB PID"_n);
    id.productName = tk::item(info, "Product Name"_n);
    id.serial = tk::item(info, "Serial Number"_n);
    id.usbPid = tk::item(info, "USB PID"_n);
    return id;
}

py::str failure_text(py::handle prefix, const Identity& id) {
    return tk::concat({prefix, tk::str_of(id.productName), ", serial "_n, tk::str_of(id.serial)});
}

// First try of a reconnect: the port is still listed under the name of `handle`:
// reopen the same object and write the modes back. Failures only send the caller
// on to the search.
bool reopen_same_name(py::handle self, py::handle handle, py::handle modes, py::handle dioModes) {
    py::object name = get(handle, "port"_n);
    for (py::handle port : usb::comports()) {
        if (!equal(get(port, "device"_n), name))
            continue;
        try {
            // A read still waiting on the old descriptor is woken first: the
            // reopened port may get the same number.
            tk::close_woken(handle);
            tk::call_method(handle, "open"_n);
            tk::call_method(self, "_reconfigurePorts"_n, modes, dioModes);
            return true;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
        }
    }
    return false;
}

}  // namespace

namespace UsbSerialMasterDriver {

py::object reconnect(py::handle self, py::handle) {
    py::object lock = get(self, "_threadLock"_n);
    tk::Hold hold(lock);
    py::object handle = get(self, "handle"_n);
    if (handle.is_none())
        return py::none();
    // _reconnectRunning is cleared on every way out of a reconnect.
    tk::ScopedAttr running(self, "_reconnectRunning"_n, Py_True, Py_False);
    usb::ReconnectScope scope(self);

    Identity id = identity_of(get(self, "_masterInfo"_n));
    py::tuple modes(get(self, "_portModes"_n));
    py::tuple dioModes(get(self, "_dioModes"_n));

    if (reopen_same_name(self, handle, modes, dioModes))
        return py::none();

    py::dict match;
    match["usbpid"_n] = id.usbPid;
    match["serial"_n] = id.serial;
    py::object found = tk::call_method_kw<"noLock", "match">(get(self, "baseDrv"_n), "discover"_n,
                                                             {}, {Py_True, match});
    py::list records = tk::steal(PySequence_List(found.ptr()));

    py::object address = get(self, "address"_n);
    std::vector<usb::Candidate> candidates;
    for (py::handle r : records)
        candidates.push_back({equal(get(r, "vendorId"_n), id.vendorId) &&
                                  equal(get(r, "deviceId"_n), id.deviceId) &&
                                  equal(get(r, "serial"_n), id.serial),
                              equal(get(r, "address"_n), address)});
    usb::Walk walk = usb::reconnect_walk(candidates);

    py::object port, newAddress;
    try {
        for (std::size_t i : walk.opens) {
            py::handle record = records[i];
            py::object opened = open_new_port(get(record, "address"_n));
            if (port)
                tk::close_quietly(port);
            port = opened;
            newAddress = get(record, "address"_n);
        }
        if (walk.end == usb::Walk::End::OwnAddress)
            tk::raise_pellisk<"DriverException">(failure_text("Failed to reconnect: "_n, id));
        if (walk.end == usb::Walk::End::NotFound)
            tk::raise_pellisk<"DriverException">(failure_text("Master not found: "_n, id));

        // Hand the link over: the old read time-out, the old port closed.
        py::object timeout = get(handle, "timeout"_n);
        if (!timeout.is_none() && tk::truthy(timeout))
            set(port, "timeout"_n, timeout);
        if (tk::truthy(get(handle, "is_open"_n)) && handle.ptr() != port.ptr())
            tk::close_when_unused(handle);
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        if (port)
            tk::close_quietly(port);
        throw;
    }

    set(self, "handle"_n, port);
    set(self, "address"_n, newAddress);
    // An idle master registered at the new name (one the search made among
    // them) gives its place to this one, marked as a getMaster marks it.
    master::Place place(get(self, "baseDrv"_n), newAddress, self);
    tk::call_method(master::registry(), "renameAddress"_n, address, newAddress);
    place.keep();
    tk::call_method(self, "_reconfigurePorts"_n, modes, dioModes);
    return py::none();
}

py::object _reconfigurePorts(py::handle self, py::handle modes, py::handle dioModes) {
    long n = master::as_long(get(self, "numPorts"_n));
    py::handle none = Py_None;
    for (long p = 0; p < n; ++p) {
        py::int_ port(p);
        py::object config = tk::call_method(self, "getPortConfig"_n, port, py::handle(Py_True));
        py::object mode = tk::item(modes, port), dio = tk::item(dioModes, port);
        if (equal(tk::item(config, "modeCQ"_n), mode) && equal(tk::item(config, "modeDIO"_n), dio))
            continue;
        tk::call_method_kw<"lastPort", "noLock">(self, "setPortConfig"_n, {port, mode, dio},
                                                 {Py_False, Py_True});
    }
    bool activated = false;
    if (n > 0) {
        py::object last = tk::item(modes, py::int_(n - 1));
        std::optional<std::int64_t> value = tk::int_value(last);
        activated = value ? usb::mode_activated(*value)
                          : !last.is_none() && tk::truthy(tk::call_method(last, "activated"_n));
    }
    usb::FinalAccess access = usb::final_access(n, activated);
    py::int_ port(access.port);
    switch (access.kind) {
        case usb::FinalAccess::Kind::None: break;
        case usb::FinalAccess::Kind::WaitThenRead: {
            mod("time", "sleep")(access.wait);
            tk::call_method_kw<"noLock">(self, "read"_n, {port, tk::integer<0>()}, {Py_True});
            break;
        }
        case usb::FinalAccess::Kind::ReadProcessData:
            tk::call_method(self, "readProcessData"_n, port, none, py::handle(Py_True));
            break;
    }
    return py::none();
}

py::object clearStatus(py::handle self, py::handle port) {
    for (py::handle name : {"_lostDevice"_n, "_wrongDevice"_n}) {
        py::object flags = get(self, name);
        if (tk::contains(flags, port) && tk::truthy(tk::item(flags, port)))
            if (PyObject_SetItem(flags.ptr(), port.ptr(), Py_False) < 0)
                throw py::error_already_set();
    }
    return py::none();
}

py::object disableEventChecking(py::handle self) {
    py::object n = get(self, "_eventCheckDisabled"_n);
    set(self, "_eventCheckDisabled"_n, tk::steal(PyNumber_Add(n.ptr(), tk::integer<1>().ptr())));
    return py::none();
}

py::object enableEventChecking(py::handle self) {
    py::object n = get(self, "_eventCheckDisabled"_n);
    set(self, "_eventCheckDisabled"_n,
        tk::steal(PyNumber_Subtract(n.ptr(), tk::integer<1>().ptr())));
    return py::none();
}

py::object hasConnectionError(py::handle self) { return get(self, "_hasConnErr"_n); }

py::object _getWrongDeviceInfo(py::handle self, py::handle port) {
    return tk::call_method(get(self, "_wrongDevice"_n), "get"_n, port);
}

py::object _readEventBuffer(py::handle self, py::handle port) {
    static PyObject* pair = py::make_tuple(py::none(), py::none()).release().ptr();
    py::handle nothing(pair);
    tk::call_method(self, "_checkUpdateEvents"_n);
    py::object lock = get(self, "_threadLock"_n);
    tk::Hold hold(lock);
    py::object which;
    try {
        which = tk::call_method(self, "_removeEventOrder"_n, port);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_IndexError) || e.matches(PyExc_ValueError))
            return py::reinterpret_borrow<py::object>(nothing);
        throw;
    }
    py::object fifo = tk::item(get(self, "events"_n), which);
    if (!tk::truthy(fifo))
        return py::reinterpret_borrow<py::object>(nothing);
    return py::make_tuple(which, tk::call_method(fifo, "popleft"_n));
}

}  // namespace UsbSerialMasterDriver

}  // namespace velmora::korrin
