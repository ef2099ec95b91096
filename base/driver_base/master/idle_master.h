// What a getMaster of every family does before it opens a master: the address
// of its target (a caller's wrong target refused before any traffic), and the
// place of a master driver left registered without a connection (discovery's
// probe, a master made without connecting, one disconnected), which it gives
// to the master this call opens for its address, with or without connect.
// Header only: the USB-serial base driver (its getMaster, and a reconnect that
// moves a master to an idle one's device name), the simulator and the vendor
// families' getMaster share it; the master classes declare the refusal of a
// master that gave its place as the guard of their connect and reconnect.
//
//   py::object address = korrin::master::target_address(target);
//   return korrin::master::open_in_place(self, address, [&] {
//       return tk::call(masterClass, self, target, opts, connect);
//   });
#pragma once

#include "toolkit/toolkit.h"

namespace velmora::korrin::master {

namespace py = pybind11;
namespace tk = velmora::tk;
using namespace velmora::tk::literals;

// IoddBaseDriver.commonDrivers, the registry of the process.
inline py::object driver_registry() {
    return tk::get(tk::sysattr("velmora.base._KorrinBase"_n, "IoddBaseDriver"_n),
                   "commonDrivers"_n);
}

// What a family's getMaster takes for a target besides an address text: an
// IoddMasterBridge, or (zelvo-BLE, whose master driver takes a device record of
// the Bluetooth LE library) any object that carries the address in its field
// `address`.
enum class Targets { TextOrBridge, AddressField };

// The address `connect` and `getMaster` work on: an address text, or the
// address text in the field `address` of an object the family takes (Targets).
// Anything else is refused at once with a DriverException that names it; an
// empty list is what discover() returns when no master answered.
inline py::object target_address(py::handle target, Targets takes = Targets::TextOrBridge) {
    if (PyUnicode_Check(target.ptr()))
        return tk::borrow(target);
    py::handle named = target;
    py::object address;
    if (takes == Targets::AddressField)
        address = tk::optional_attr(target, "address"_n);
    else if (tk::is_instance(target,
                             tk::sysattr("velmora.base._KorrinBase"_n, "IoddMasterBridge"_n)))
        address = tk::get(target, "address"_n);
    if (address) {
        if (PyUnicode_Check(address.ptr()))
            return address;
        named = address;  // a record without an address text: that address is named
    }
    const bool empty = (PyList_Check(target.ptr()) || PyTuple_Check(target.ptr())) &&
                       PySequence_Size(target.ptr()) == 0;
    if (empty)
        tk::raise_pellisk<"DriverException">(
            "No master given: the target is an empty list, as discover() returns when no "
            "master answered"_n);
    tk::raise_pellisk<"DriverException">(tk::concat(
        {"Not a master address: "_n, tk::steal(PyObject_Repr(named.ptr())),
         takes == Targets::AddressField
             ? " (connect and getMaster take an address text, an IoddMasterBridge or an object "
               "with the address text in its field address)"_n
             : " (connect and getMaster take an address text or an IoddMasterBridge)"_n}));
}

// The master driver that `baseDrv` left registered for `address` without a
// connection and not registered as active (so none with open devices), never
// `except`; a null object when the address holds none such.
inline py::object idle_master(py::handle baseDrv, py::handle address, py::handle except = {}) {
    py::object reg = driver_registry();
    if (!tk::truthy(tk::call_method(reg, "checkMasterDriver"_n, address)))
        return {};
    py::object drv = tk::call_method(reg, "getMasterDriver"_n, address);
    py::object owner = tk::optional_attr(drv, "baseDrv"_n);
    if (drv.ptr() == except.ptr() || !owner || owner.ptr() != baseDrv.ptr() ||
        tk::truthy(tk::call_method(drv, "connected"_n)) ||
        tk::truthy(tk::call_method(reg, "checkActiveMasterDriver"_n, address)))
        return {};
    return drv;
}

// Registers `idle` for `address` again unless another master took the address;
// quiet, for a failure path.
inline void give_back(py::handle address, py::handle idle) {
    tk::quietly([&] {
        py::object reg = driver_registry();
        if (!tk::truthy(tk::call_method(reg, "checkMasterDriver"_n, address)))
            tk::call_method(reg, "addMasterDriver"_n, address, idle);
    });
}

// The mark of a master driver that gave its place to another (Place): until
// it gets it back, its connect and reconnect refuse (refuse_if_place_given).
inline py::handle place_given_name() { return "_placeGiven"_n; }

// DriverException "<family> master already active for "<address>"" (the
// refusal of a second master for a registered address) when `drv` gave its
// place to another master: connected, it would be active on the wire while
// the registry names the other. The guard of every master's connect and
// reconnect (guard_place).
inline void refuse_if_place_given(py::handle drv) {
    py::object given = tk::optional_attr(drv, place_given_name());
    if (!given || !tk::truthy(given))
        return;
    tk::raise_pellisk<"DriverException">(tk::concat(
        {tk::str_of(tk::call_method(drv, "driverName"_n)), " master already active for \""_n,
         tk::str_of(tk::get(drv, "address"_n)), "\""_n}));
}

// Declares refuse_if_place_given the guard of `connect` and `reconnect` of a
// master class (tk::Class::guard): IoddMasterDriver, and the transport bases
// that define them beside it (USB-serial, Bluetooth LE). Every master class
// the toolkit makes on them runs it before whichever connect and reconnect it
// has, so a family calls nothing.
inline void guard_place(tk::Class& c) {
    c.guard("connect", &refuse_if_place_given).guard("reconnect", &refuse_if_place_given);
}

// The place of an idle master of `baseDrv` at `address` (idle_master, never
// `except`), given to the master a getMaster opens there, with or without
// connect, or to one a reconnect moves there: the
// constructor unregisters the idle master and marks it, and unless the open
// succeeded (keep()) the idle master is registered again and unmarked when
// the place ends: a failed open, or a coroutine destroyed while it awaited the
// open (zelvo-BLE's getMaster holds a Place across its co_await, since a
// template cannot co_await for its caller). open_in_place applies it around
// an open called at once.
class Place {
public:
    Place(py::handle baseDrv, py::handle address, py::handle except = {})
        : address_(tk::borrow(address)), idle_(idle_master(baseDrv, address, except)) {
        if (!idle_)
            return;
        tk::call_method(driver_registry(), "removeMasterDriver"_n, address_);
        tk::quietly([&] { tk::set(idle_, place_given_name(), Py_True); });
    }
    ~Place() {
        if (tk::holds_gil())  // else a thread ended at exit
            give_back();
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // The open succeeded: the place stays the new master's.
    void keep() { idle_ = py::object(); }
    // The open failed: the idle master is registered again (quiet).
    void give_back() {
        if (!idle_)
            return;
        py::object idle = std::move(idle_);
        master::give_back(address_, idle);
        tk::quietly([&] {
            py::object reg = driver_registry();
            if (tk::truthy(tk::call_method(reg, "checkMasterDriver"_n, address_)) &&
                tk::call_method(reg, "getMasterDriver"_n, address_).ptr() == idle.ptr())
                tk::set(idle, place_given_name(), Py_False);
        });
    }

private:
    py::object address_, idle_;
};

// Opens the master driver for `address` with open() in the place of an idle
// master of `baseDrv` there (Place): the open gets the call's target and
// options whatever the idle master was made with, and the idle master is
// registered again when the open fails. A connected master there is refused by
// the constructor of the one opened ("... master already active for ...").
template <class Open>
py::object open_in_place(py::handle baseDrv, py::handle address, Open&& open) {
    Place place(baseDrv, address);
    py::object drv = open();
    place.keep();
    return drv;
}

}  // namespace velmora::korrin::master
