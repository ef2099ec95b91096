// A master driver left registered without a connection (discovery's probe, a
// master made without connecting, a connect that failed) and the place it
// gives to a master opened for its address. Header only: the USB-serial base
// driver and the vendor families' getMaster share it.
//
//   py::object idle = korrin::master::idle_master(self, address);
//   if (idle) remove it; open the new master; on failure give_back(address, idle)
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

}  // namespace velmora::korrin::master
