// UsbSerialMasterDriver: reconnection under the same or a new device name,
// the port modes written back, status flags, event-check suspension and the
// event buffer.
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/usb/usb.h"
#include "driver_base/transports/usb/codec/usb_plan.h"

#include <vector>

namespace velmora::korrin {

namespace {

constexpr long kBaudRate = 115200;

bool equal(py::handle a, py::handle b) { return tk::compare(a, b, Py_EQ); }

// A new port object for a device name, opened at once, exclusive.
py::object open_new_port(py::handle address) {
    py::dict kw;
    kw["baudrate"] = kBaudRate;
    kw["exclusive"] = true;
    py::tuple args = py::make_tuple(py::reinterpret_borrow<py::object>(address));
    return tk::steal(PyObject_Call(usbser::serial_attr("Serial").ptr(), args.ptr(), kw.ptr()));
}

// The master's identity as reconnect looks for it.
struct Identity {
    py::object vendorId, deviceId, productName, serial, usbPid;
};

Identity identity_of(py::handle info) {
    bool iolink = usb::identity_keys(tk::contains(info, tk::name<"Vendor ID">()),
                                     tk::contains(info, tk::name<"Device ID">())) ==
                  usb::IdentityKeys::IoLink;
    Identity id;
    id.vendorId = tk::item(info, iolink ? tk::name<"Vendor ID">() : tk::name<"USB VID">());
    id.deviceId = tk::item(info, iolink ? tk::name<"Device ID">() : tk::name<"USB PID">());
    id.productName = tk::item(info, tk::name<"Product Name">());
    id.serial = tk::item(info, tk::name<"Serial Number">());
    id.usbPid = tk::item(info, tk::name<"USB PID">());
    return id;
}

py::str failure_text(py::handle prefix, const Identity& id) {
    return tk::concat({prefix, tk::str_of(id.productName), tk::name<", serial ">(),
                           tk::str_of(id.serial)});
}

// Clears _reconnectRunning on every way out of a reconnect.
class RunningFlag {
public:
    explicit RunningFlag(py::handle self) : self_(self) {
        set(self, tk::name<"_reconnectRunning">(), Py_True);
    }
    ~RunningFlag() {
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        if (PyObject_SetAttr(self_.ptr(), tk::name<"_reconnectRunning">().ptr(), Py_False) < 0)
            PyErr_WriteUnraisable(self_.ptr());
        PyErr_Restore(type, value, tb);
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    py::handle self_;
};

// Step 5: the port is still listed under the name of `handle`: reopen the same
// object and write the modes back. Failures only send the caller on to the search.
bool reopen_same_name(py::handle self, py::handle handle, py::handle modes, py::handle dioModes) {
    py::object name = get(handle, tk::name<"port">());
    for (py::handle port : usbser::comports()) {
        if (!equal(get(port, tk::name<"device">()), name))
            continue;
        try {
            tk::call_method(handle, tk::name<"close">());
            tk::call_method(handle, tk::name<"open">());
            tk::call_method(self, tk::name<"_reconfigurePorts">(), modes, dioModes);
            return true;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
        }
    }
    return false;
}

// Removes the master driver that the search registered for a port before it
// became this master's: same base driver, not connected, not this master.
void drop_search_master(py::handle self, py::handle address) {
    py::object reg = master::registry();
    if (!tk::truthy(tk::call_method(reg, tk::name<"checkMasterDriver">(), address)))
        return;
    py::object other = tk::call_method(reg, tk::name<"getMasterDriver">(), address);
    if (other.ptr() == self.ptr() ||
        get(other, tk::name<"baseDrv">()).ptr() != get(self, tk::name<"baseDrv">()).ptr() ||
        tk::truthy(tk::call_method(other, tk::name<"connected">())))
        return;
    tk::call_method(reg, tk::name<"removeMasterDriver">(), address);
}

}  // namespace

namespace UsbSerialMasterDriver {

py::object reconnect(py::handle self, py::handle) {
    py::object lock = get(self, tk::name<"_threadLock">());
    tk::Hold hold(lock);
    py::object handle = get(self, tk::name<"handle">());
    if (handle.is_none())
        return py::none();
    RunningFlag running(self);
    usbser::ReconnectScope scope(self);

    Identity id = identity_of(get(self, tk::name<"_masterInfo">()));
    py::tuple modes(get(self, tk::name<"_portModes">()));
    py::tuple dioModes(get(self, tk::name<"_dioModes">()));

    if (reopen_same_name(self, handle, modes, dioModes))
        return py::none();

    py::dict match;
    match[tk::name<"usbpid">()] = id.usbPid;
    match[tk::name<"serial">()] = id.serial;
    py::dict kw;
    kw["noLock"] = true;
    kw["match"] = match;
    py::object found = tk::steal(PyObject_Call(
        get(get(self, tk::name<"baseDrv">()), tk::name<"discover">()).ptr(), py::tuple().ptr(),
        kw.ptr()));
    py::list records = tk::steal(PySequence_List(found.ptr()));

    py::object address = get(self, tk::name<"address">());
    std::vector<usb::Candidate> candidates;
    for (py::handle r : records)
        candidates.push_back({equal(get(r, tk::name<"vendorId">()), id.vendorId) &&
                                  equal(get(r, tk::name<"deviceId">()), id.deviceId) &&
                                  equal(get(r, tk::name<"serial">()), id.serial),
                              equal(get(r, tk::name<"address">()), address)});
    usb::Walk walk = usb::reconnect_walk(candidates);

    py::object port, newAddress;
    try {
        for (std::size_t i : walk.opens) {
            py::handle record = records[i];
            py::object opened = open_new_port(get(record, tk::name<"address">()));
            if (port)
                usbser::close_quietly(port);
            port = opened;
            newAddress = get(record, tk::name<"address">());
        }
        if (walk.end == usb::Walk::End::OwnAddress)
            tk::raise(tk::pellisk("DriverException"),
                      failure_text(tk::name<"Failed to reconnect: ">(), id));
        if (walk.end == usb::Walk::End::NotFound)
            tk::raise(tk::pellisk("DriverException"),
                      failure_text(tk::name<"Master not found: ">(), id));

        // Hand the link over: the old read time-out, the old port closed.
        py::object timeout = get(handle, tk::name<"timeout">());
        if (!timeout.is_none() && tk::truthy(timeout))
            set(port, tk::name<"timeout">(), timeout);
        if (tk::truthy(get(handle, tk::name<"is_open">())) && handle.ptr() != port.ptr())
            tk::call_method(handle, tk::name<"close">());
    } catch (...) {
        if (port)
            usbser::close_quietly(port);
        throw;
    }

    set(self, tk::name<"handle">(), port);
    set(self, tk::name<"address">(), newAddress);
    drop_search_master(self, newAddress);
    tk::call_method(master::registry(), tk::name<"renameAddress">(), address, newAddress);
    tk::call_method(self, tk::name<"_reconfigurePorts">(), modes, dioModes);
    return py::none();
}

py::object _reconfigurePorts(py::handle self, py::handle modes, py::handle dioModes) {
    long n = master::as_long(get(self, tk::name<"numPorts">()));
    py::handle none = Py_None;
    for (long p = 0; p < n; ++p) {
        py::int_ port(p);
        py::object config = tk::call_method(self, tk::name<"getPortConfig">(), port, py::handle(Py_True));
        py::object mode = tk::item(modes, port), dio = tk::item(dioModes, port);
        if (equal(tk::item(config, tk::name<"modeCQ">()), mode) &&
            equal(tk::item(config, tk::name<"modeDIO">()), dio))
            continue;
        py::dict kw;
        kw["lastPort"] = false;
        kw["noLock"] = true;
        py::tuple args = py::make_tuple(port, mode, dio);
        py::object setPortConfig = get(self, tk::name<"setPortConfig">());
        tk::steal(PyObject_Call(setPortConfig.ptr(), args.ptr(), kw.ptr()));
    }
    bool activated = false;
    if (n > 0) {
        py::object last = tk::item(modes, py::int_(n - 1));
        std::optional<std::int64_t> value = tk::int_value(last);
        activated = value ? usb::mode_activated(*value)
                          : !last.is_none() && tk::truthy(tk::call_method(last, tk::name<"activated">()));
    }
    usb::FinalAccess access = usb::final_access(n, activated);
    py::int_ port(access.port);
    switch (access.kind) {
        case usb::FinalAccess::Kind::None:
            break;
        case usb::FinalAccess::Kind::WaitThenRead: {
            mod("time", "sleep")(access.wait);
            py::dict kw;
            kw["noLock"] = true;
            py::tuple args = py::make_tuple(port, 0);
            tk::steal(PyObject_Call(get(self, tk::name<"read">()).ptr(), args.ptr(), kw.ptr()));
            break;
        }
        case usb::FinalAccess::Kind::ReadProcessData:
            tk::call_method(self, tk::name<"readProcessData">(), port, none, py::handle(Py_True));
            break;
    }
    return py::none();
}

py::object clearStatus(py::handle self, py::handle port) {
    for (py::handle name : {tk::name<"_lostDevice">(), tk::name<"_wrongDevice">()}) {
        py::object flags = get(self, name);
        if (tk::contains(flags, port) && tk::truthy(tk::item(flags, port)))
            if (PyObject_SetItem(flags.ptr(), port.ptr(), Py_False) < 0)
                throw py::error_already_set();
    }
    return py::none();
}

py::object disableEventChecking(py::handle self) {
    py::object n = get(self, tk::name<"_eventCheckDisabled">());
    set(self, tk::name<"_eventCheckDisabled">(),
        tk::steal(PyNumber_Add(n.ptr(), tk::integer<1>().ptr())));
    return py::none();
}

py::object enableEventChecking(py::handle self) {
    py::object n = get(self, tk::name<"_eventCheckDisabled">());
    set(self, tk::name<"_eventCheckDisabled">(),
        tk::steal(PyNumber_Subtract(n.ptr(), tk::integer<1>().ptr())));
    return py::none();
}

py::object hasConnectionError(py::handle self) { return get(self, tk::name<"_hasConnErr">()); }

py::object _getWrongDeviceInfo(py::handle self, py::handle port) {
    return tk::call_method(get(self, tk::name<"_wrongDevice">()), tk::name<"get">(), port);
}

py::object _readEventBuffer(py::handle self, py::handle port) {
    static PyObject* pair = py::make_tuple(py::none(), py::none()).release().ptr();
    py::handle nothing(pair);
    tk::call_method(self, tk::name<"_checkUpdateEvents">());
    py::object lock = get(self, tk::name<"_threadLock">());
    tk::Hold hold(lock);
    py::object which;
    try {
        which = tk::call_method(self, tk::name<"_removeEventOrder">(), port);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_IndexError) || e.matches(PyExc_ValueError))
            return py::reinterpret_borrow<py::object>(nothing);
        throw;
    }
    py::object fifo = tk::item(get(self, tk::name<"events">()), which);
    if (!tk::truthy(fifo))
        return py::reinterpret_borrow<py::object>(nothing);
    return py::make_tuple(which, tk::call_method(fifo, tk::name<"popleft">()));
}

}  // namespace UsbSerialMasterDriver

}  // namespace velmora::korrin
