// What a getMaster of every family does before it opens a master: the address
// of its target (a caller's wrong target refused before any traffic), and the
// place of a master driver left registered without a connection (discovery's
// probe, a master made without connecting, one disconnected), which it gives
// to the master opened for its address. Header only: the USB-serial base
// driver, the simulator and the vendor families' getMaster share it.
//
//   py::object address = korrin::master::target_address(target);
//   return korrin::master::open_in_place(self, address, connect, [&] {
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

// The address `connect` and `getMaster` work on: an address text, or the
// address of an IoddMasterBridge. Anything else is refused at once with a
// DriverException that names it; an empty list is what discover() returns
// when no master answered.
inline py::object target_address(py::handle target) {
    if (PyUnicode_Check(target.ptr()))
        return tk::borrow(target);
    py::handle bridge = target;
    if (tk::is_instance(target, tk::sysattr("velmora.base._KorrinBase"_n, "IoddMasterBridge"_n))) {
        py::object address = tk::get(target, "address"_n);
        if (PyUnicode_Check(address.ptr()))
            return address;
        bridge = address;  // a record without an address text: that address is named
    }
    const bool empty = (PyList_Check(target.ptr()) || PyTuple_Check(target.ptr())) &&
                       PySequence_Size(target.ptr()) == 0;
    if (empty)
        tk::raise_pellisk<"DriverException">(
            "No master given: the target is an empty list, as discover() returns when no "
            "master answered"_n);
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Not a master address: "_n, tk::steal(PyObject_Repr(bridge.ptr())),
                    " (connect and getMaster take an address text or an IoddMasterBridge)"_n}));
}

// The master driver that `baseDrv` left registered for `address` without a
// connection, never `except` and never one with open devices; a null object
// when the address holds none such.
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

// The place of an idle master of `baseDrv` at `address` (idle_master), taken
// for an open: take() unregisters it, give_back() registers it again when the
// open failed. For a getMaster that awaits its open; open_in_place otherwise.
class Place {
public:
    Place(py::handle baseDrv, py::handle address)
        : address_(tk::borrow(address)), idle_(idle_master(baseDrv, address)) {}
    // The idle master, or a null object.
    const py::object& idle() const { return idle_; }
    void take() {
        if (idle_)
            tk::call_method(driver_registry(), "removeMasterDriver"_n, address_);
    }
    void give_back() {
        if (idle_)
            master::give_back(address_, idle_);
    }

private:
    py::object address_, idle_;
};

// Opens the master driver for `address` with open(): a getMaster without
// connect returns an idle master of `baseDrv` there as it is; with connect the
// idle master leaves the registry for the open and is registered again when
// the open fails. A connected master there is refused by the constructor of
// the one opened ("... master already active for ...").
template <class Open>
py::object open_in_place(py::handle baseDrv, py::handle address, py::handle connect, Open&& open) {
    Place place(baseDrv, address);
    if (place.idle() && !tk::truthy(connect))
        return place.idle();
    place.take();
    try {
        return open();
    } catch (...) {
        tk::pass_forced_unwind();
        place.give_back();
        throw;
    }
}

}  // namespace velmora::korrin::master
