// RestIpMasterDriver: the HTTP wiring of a REST master, the choice of its
// command set, and its life cycle (connect, disconnect, master info).
#include "driver_base/master/port_check.h"
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_util.h"
#include "vendor_drivers/port_device.h"
#include "driver_base/transports/ip/http_disconnect.h"
#include "toolkit/blocking.h"

namespace velmora::vendor {

namespace {

// The command set by the MAC address prefix of the master info.
py::object commands_class(py::handle info) {
    py::object master = attr<"RestMasterDriver">();
    py::object mac = tk::optional_item(info, "Mac Address"_n);
    if (mac && PyUnicode_Check(mac.ptr())) {
        std::string_view text = rest::utf8(mac, "Mac Address");
        if (text.substr(0, 9) == "00:19:31:")
            return master.attr("BalluffRestMasterCommands"_n);
        if (text.substr(0, 9) == "00:06:77:")
            return master.attr("SickRestMasterCommands"_n);
    }
    return master.attr("RestMasterCommands"_n);
}

[[noreturn]] void refuse(py::handle self, py::handle tail) {
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Master "_n, tk::str_of(address_of(self)), tk::borrow(tail)}));
}

// A disconnect's own steps.
struct RestSteps : korrin::ip::HttpDisconnectSteps {
    void close(const korrin::master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] {
            py::object base = base_of(d.self);
            py::object address = address_of(d.self);
            tk::set(d.self, "_connected"_n, Py_False);
            if (tk::truthy(tk::call_method(base, "isConnected"_n, address)))
                tk::call_method(base, "removeConnected"_n, address);
        });
    }
};

}  // namespace

namespace RestIpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    tk::call_method(attr<"RestMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, tk::integer<0>());
    tk::set(self, "_commAddr"_n, address_of(self));
    tk::set(self, "_sendRcv"_n, tk::get(baseDrv, "_sendRcv"_n));
    tk::set(self, "_commThreadLock"_n, tk::get(baseDrv, "_threadLock"_n));
    tk::set(self, "_netip"_n, py::none());
    tk::set(self, "_netport"_n, py::none());
    py::object info = tk::call_method(baseDrv, "getMasterInfo"_n, address, py::none());
    tk::set(self, "commands"_n, tk::call(commands_class(info), self));

    probe_and_close(
        connect, [&](py::handle check) { tk::call_method(self, "connect"_n, options, check); },
        [&] { close_probe(self, options); });
    tk::call_method(registry(), "addMasterDriver"_n, address, self);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    if (tk::truthy(tk::call_method(self, "connected"_n)))
        refuse(self, " already connected."_n);
    bool checking = tk::truthy(check);
    double start = rest::now();
    py::object address = address_of(self);
    py::object info = tk::call_method(self, "getMasterInfo"_n);
    if (!tk::truthy(info))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"REST-IP master not found at "_n, tk::str_of(address)}));
    if (!checking) {
        if (!tk::truthy(tk::get(self, "numPorts"_n)))
            tk::call_method(self, "_getNumPorts"_n, options);
        if (tk::truthy(activatePorts))
            tk::call_method(self, "_activatePorts"_n, py::none(), options);
    }
    py::object reg = registry();
    py::object base = base_of(self);
    tk::call_method(reg, "addActiveMasterDriver"_n, address, self);
    bool listed = false;
    try {
        if (!checking)
            tk::call_method(self, "_connectStat"_n, py::float_(rest::now() - start));
        tk::set(self, "_connected"_n, Py_True);
        tk::call_method(base, "addConnected"_n, address);
        listed = true;
        if (!checking) {
            {
                tk::Hold hold(tk::get(self, "_threadLock"_n));
                tk::call_method(self, "_setupEventTimer"_n);
            }
            // The events already on the gateway count as seen, once per address:
            // also with an event timer, whose first poll would otherwise take the
            // events of its first period for old ones.
            py::object seen = tk::get(base, "_lastEvent"_n);
            py::object latest = tk::get(base, "_eventReadLastest"_n);
            if (!tk::contains(seen, address) && tk::compare(latest, tk::integer<0>(), Py_EQ)) {
                tk::call_method_kw<"parsePorts">(base, "readGatewayEvent"_n,
                                                 {address, tk::get(self, "_sendRcv"_n)},
                                                 {tk::get(self, "_parsePorts"_n)});
            }
        }
    } catch (py::error_already_set&) {
        // Undone in reverse: timer, connected list, active registration.
        tk::quietly([&] {
            tk::Hold hold(tk::get(self, "_threadLock"_n));
            tk::call_method(self, "_stopEventTimer"_n);
        });
        if (listed)
            tk::quietly([&] { tk::call_method(base, "removeConnected"_n, address); });
        tk::set(self, "_connected"_n, Py_False);
        tk::quietly([&] { tk::call_method(reg, "removeActiveMasterDriver"_n, address); });
        throw;
    }
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, "_connected"_n); }

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    return korrin::master::disconnect({self, options, force, removeDriverOrigin, check},
                                      RestSteps{});
}

py::object getMasterInfo(py::handle self) {
    py::object info =
        tk::call_method(base_of(self), "getMasterInfo"_n, address_of(self), master_stat(self));
    tk::set(self, "_masterInfo"_n, info);
    return info;
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    korrin::master::check_ports(self, port);
    if (!tk::get(self, "_eventTimer"_n).is_none())
        return tk::call_method(base_of(self), "_getStatusEventAvailableFromBuffer"_n,
                               address_of(self), port, tk::get(self, "numPorts"_n));
    return tk::call_method(self, "_getStatusEventAvailableDirect"_n, port);
}

py::object getMinEventCheckPeriod() { return py::float_(1.0); }
py::object driverName() { return tk::call_method(attr<"RestIpBaseDriver">(), "driverName"_n); }
py::object getBaseDriverType() { return attr<"RestIpBaseDriver">(); }
py::object getDriverType() { return attr<"RestIp">(); }

}  // namespace RestIpMasterDriver

}  // namespace velmora::vendor
