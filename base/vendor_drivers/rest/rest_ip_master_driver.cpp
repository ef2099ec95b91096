// RestIpMasterDriver: the HTTP wiring of a REST master, the choice of its
// command set, and its life cycle (connect, disconnect, master info).
#include "driver_base/master/port_check.h"
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace {

// The command set by the MAC address prefix of the master info.
py::object commands_class(py::handle info) {
    py::object master = attr<"RestMasterDriver">();
    py::object mac = tk::optional_item(info, tk::name<"Mac Address">());
    if (mac && PyUnicode_Check(mac.ptr())) {
        std::string_view text = rest::utf8(mac, "Mac Address");
        if (text.substr(0, 9) == "00:19:31:")
            return master.attr(tk::name<"BalluffRestMasterCommands">());
        if (text.substr(0, 9) == "00:06:77:")
            return master.attr(tk::name<"SickRestMasterCommands">());
    }
    return master.attr(tk::name<"RestMasterCommands">());
}

[[noreturn]] void refuse(py::handle self, py::handle tail) {
    tk::raise_pellisk<"DriverException">(
        tk::concat({tk::name<"Master ">(), tk::str_of(address_of(self)), tk::borrow(tail)}));
}

}  // namespace

namespace RestIpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    tk::call_method(attr<"RestMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect, tk::integer<0>());
    tk::set(self, tk::name<"_commAddr">(), address_of(self));
    tk::set(self, tk::name<"_sendRcv">(), tk::get(baseDrv, tk::name<"_sendRcv">()));
    tk::set(self, tk::name<"_commThreadLock">(), tk::get(baseDrv, tk::name<"_threadLock">()));
    tk::set(self, tk::name<"_netip">(), py::none());
    tk::set(self, tk::name<"_netport">(), py::none());
    py::object info = tk::call_method(baseDrv, tk::name<"getMasterInfo">(), address, py::none());
    tk::set(self, tk::name<"commands">(), tk::call(commands_class(info), self));

    bool check = !tk::truthy(connect);
    try {
        tk::call_method(self, tk::name<"connect">(), options, py::bool_(check));
    } catch (py::error_already_set&) {
        if (check && tk::truthy(tk::get(self, tk::name<"_connected">())))
            tk::call_method(self, tk::name<"disconnect">(), options, Py_False, Py_False, Py_True);
        throw;
    }
    if (check && tk::truthy(tk::get(self, tk::name<"_connected">())))
        tk::call_method(self, tk::name<"disconnect">(), options, Py_False, Py_False, Py_True);
    tk::call_method(registry(), tk::name<"addMasterDriver">(), address, self);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    if (tk::truthy(tk::call_method(self, tk::name<"connected">())))
        refuse(self, tk::name<" already connected.">());
    bool checking = tk::truthy(check);
    double start = rest::now();
    py::object address = address_of(self);
    py::object info = tk::call_method(self, tk::name<"getMasterInfo">());
    if (!tk::truthy(info))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::name<"REST-IP master not found at ">(), tk::str_of(address)}));
    if (!checking) {
        if (!tk::truthy(tk::get(self, tk::name<"numPorts">())))
            tk::call_method(self, tk::name<"_getNumPorts">(), options);
        if (tk::truthy(activatePorts))
            tk::call_method(self, tk::name<"_activatePorts">(), py::none(), options);
    }
    py::object reg = registry();
    py::object base = base_of(self);
    tk::call_method(reg, tk::name<"addActiveMasterDriver">(), address, self);
    bool listed = false;
    try {
        if (!checking)
            tk::call_method(self, tk::name<"_connectStat">(), py::float_(rest::now() - start));
        tk::set(self, tk::name<"_connected">(), Py_True);
        tk::call_method(base, tk::name<"addConnected">(), address);
        listed = true;
        if (!checking) {
            {
                tk::Hold hold(tk::get(self, tk::name<"_threadLock">()));
                tk::call_method(self, tk::name<"_setupEventTimer">());
            }
            // The events already on the gateway count as seen, once per address:
            // also with an event timer, whose first poll would otherwise take the
            // events of its first period for old ones.
            py::object seen = tk::get(base, tk::name<"_lastEvent">());
            py::object latest = tk::get(base, tk::name<"_eventReadLastest">());
            if (!tk::contains(seen, address) && tk::compare(latest, tk::integer<0>(), Py_EQ)) {
                tk::call_method_kw<"parsePorts">(base, tk::name<"readGatewayEvent">(),
                                                 {address, tk::get(self, tk::name<"_sendRcv">())},
                                                 {tk::get(self, tk::name<"_parsePorts">())});
            }
        }
    } catch (py::error_already_set&) {
        // Undone in reverse: timer, connected list, active registration.
        tk::quietly([&] {
            tk::Hold hold(tk::get(self, tk::name<"_threadLock">()));
            tk::call_method(self, tk::name<"_stopEventTimer">());
        });
        if (listed)
            tk::quietly([&] { tk::call_method(base, tk::name<"removeConnected">(), address); });
        tk::set(self, tk::name<"_connected">(), Py_False);
        tk::quietly([&] { tk::call_method(reg, tk::name<"removeActiveMasterDriver">(), address); });
        throw;
    }
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, tk::name<"_connected">()); }

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    if (!tk::truthy(tk::call_method(self, tk::name<"connected">())) &&
        !tk::truthy(removeDriverOrigin))
        refuse(self, tk::name<" already disconnected.">());
    py::object master = attr<"IoddMasterDriver">();
    tk::call_method_kw<"checkOnly">(master, tk::name<"_disconnectMaster">(), {self, options, force},
                                    {Py_True});
    // A request still waiting for the master's answer is cut off.
    tk::call_method(base_of(self), tk::name<"_abortExchanges">(), address_of(self));
    tk::call_method(self, tk::name<"_disconnectDefault">(), py::none(), options, check);
    tk::set(self, tk::name<"_connected">(), Py_False);
    py::object base = base_of(self);
    py::object address = address_of(self);
    if (tk::truthy(tk::call_method(base, tk::name<"isConnected">(), address)))
        tk::call_method(base, tk::name<"removeConnected">(), address);
    tk::call_method(master, tk::name<"_disconnectMaster">(), self, options, force,
                    removeDriverOrigin);
    return py::none();
}

py::object getMasterInfo(py::handle self) {
    py::object info = tk::call_method(base_of(self), tk::name<"getMasterInfo">(), address_of(self),
                                      master_stat(self));
    tk::set(self, tk::name<"_masterInfo">(), info);
    return info;
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    korrin::master::check_ports(self, port);
    if (!tk::get(self, tk::name<"_eventTimer">()).is_none())
        return tk::call_method(base_of(self), tk::name<"_getStatusEventAvailableFromBuffer">(),
                               address_of(self), port, tk::get(self, tk::name<"numPorts">()));
    return tk::call_method(self, tk::name<"_getStatusEventAvailableDirect">(), port);
}

py::object getMinEventCheckPeriod() { return py::float_(1.0); }
py::object driverName() {
    return tk::call_method(attr<"RestIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"RestIpBaseDriver">(); }
py::object getDriverType() { return attr<"RestIp">(); }

}  // namespace RestIpMasterDriver

}  // namespace velmora::vendor
