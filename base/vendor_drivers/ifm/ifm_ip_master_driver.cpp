// IfmIpMasterDriver: the ifm master logic over HTTP: construction, connect and
// disconnect, identity, pending events (pushed or polled), the link check,
// callback addresses, stale timer subscriptions and the subscriptions of the
// devices' IO-Link events.
#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_ip.h"
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"
#include "vendor_drivers/port_device.h"
#include "driver_base/transports/ip/http_disconnect.h"
#include "toolkit/blocking.h"

namespace velmora::vendor {

namespace {

// The base driver's entry of this master in one of its per-address tables.
py::object per_master(py::handle self, py::handle table) { return tk::get(base_of(self), table); }

py::object falses(long n) {
    py::list out;
    for (long i = 0; i < n; ++i)
        out.append(Py_False);
    return out;
}

long num_ports(py::handle self) {
    return static_cast<long>(tk::as_int64(tk::get(self, "numPorts"_n)));
}

[[noreturn]] void already(py::handle self, py::handle what) {
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Master "_n, tk::str_of(address_of(self)), what}));
}

void add_to_count(py::handle self, long delta) {
    py::object counts = per_master(self, "_eventCheckDisabled"_n);
    py::object address = address_of(self);
    py::object now = tk::optional_item(counts, address);
    long value = now ? static_cast<long>(tk::as_int64(now)) : 0;
    tk::set_item(counts, address, py::int_(value + delta));
}

py::object debug_logger() { return ifm::logger(); }

// A disconnect's own steps; its unsubscriptions go out as _disconnectDefault
// stops the event timer.
struct IfmSteps : korrin::ip::HttpDisconnectSteps {
    void close(const korrin::master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] { tk::set(d.self, "_connected"_n, Py_False); });
    }
};

}  // namespace

namespace IfmIpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    tk::call_method(attr<"IfmMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, tk::integer<0>());
    tk::call_method(attr<"IpMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect);
    tk::set(self, "_commAddr"_n, address_of(self));
    tk::set(self, "_sendRcv"_n, tk::get(baseDrv, "_sendRcv"_n));
    tk::set(self, "_urlStart"_n, "http://"_n);
    tk::set(self, "_netip"_n, tk::call_method(self, "_initEventCallbackIp"_n));
    tk::set(self, "_netport"_n, tk::get(baseDrv, "_eventListenPort"_n));
    tk::set(self, "minEventcheckTime"_n, py::float_(1.0));
    py::object commands = tk::get(attr<"IfmMasterDriver">(), "IfmMasterCommands"_n);
    tk::set(self, "commands"_n, tk::call(commands, self));

    probe_and_close(
        connect, [&](py::handle check) { tk::call_method(self, "connect"_n, options, check); },
        [&] { close_connected_probe(self, options); });
    tk::call_method(registry(), "addMasterDriver"_n, address_of(self), self);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    if (tk::truthy(tk::call_method(self, "connected"_n)))
        already(self, " already connected."_n);
    bool probe = tk::truthy(check);
    py::object address = address_of(self);
    py::object start = ifm::now();
    py::object info = tk::call_method(self, "getMasterInfo"_n);
    if (info.is_none() || !tk::truthy(info))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"ifm-IP master not found at "_n, tk::str_of(address)}));
    tk::set_item(per_master(self, "_lastEventCheckTime"_n), address, ifm::now());
    tk::set_item(per_master(self, "_eventCheckDisabled"_n), address, tk::integer<0>());
    tk::call_method(self, "_getTree"_n);
    tk::call_method(self, "_unsubscribeTimers"_n);
    if (!probe) {
        if (num_ports(self) == 0)
            tk::call_method(self, "_getNumPorts"_n, options);
        if (tk::truthy(activatePorts))
            tk::call_method(self, "_activatePorts"_n, Py_None, options);
    }
    tk::call_method(registry(), "addActiveMasterDriver"_n, address, self);
    if (!probe)
        tk::call_method(self, "_connectStat"_n, ifm::minus(ifm::now(), start));
    tk::set(self, "_connected"_n, Py_True);
    if (!probe) {
        tk::Hold hold(tk::get(self, "_threadLock"_n));
        tk::call_method(self, "_setupEventTimer"_n);
    }
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, "_connected"_n); }

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    return korrin::master::disconnect({self, options, force, removeDriverOrigin, check},
                                      IfmSteps{});
}

py::object getMasterInfo(py::handle self) {
    py::object info =
        tk::call_method(base_of(self), "getMasterInfo"_n, address_of(self), master_stat(self));
    tk::set(self, "_masterInfo"_n, info);
    return info;
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    ifm::check_event_ports(self, port);
    py::object split = tk::call_method(self, "_getEventPorts"_n, port);
    py::object pushed = tk::item(split, 0), polled = tk::item(split, 1);
    py::object timer = tk::optional_attr(self, "_eventTimer"_n);
    py::object result;
    if (tk::length(pushed) > 0 && timer && !timer.is_none())
        result = tk::call_method(base_of(self), "_getStatusEventAvailableFromBuffer"_n,
                                 address_of(self), port, tk::get(self, "numPorts"_n));
    if (tk::length(polled) > 0) {
        if (port.is_none()) {
            py::object direct = tk::call_method(self, "_getStatusEventAvailableDirect"_n, polled);
            if (!result)
                result = falses(num_ports(self));
            for (Py_ssize_t i = 0, n = tk::length(polled); i < n; ++i)
                tk::set_item(result, tk::item(polled, i), tk::item(direct, i));
        } else {
            result = tk::call_method(self, "_getStatusEventAvailableDirect"_n, port);
        }
    }
    if (!result)
        return port.is_none() ? falses(num_ports(self)) : py::object(py::bool_(false));
    return result;
}

py::object getStatusPdInvalid(py::handle, py::handle) { not_supported(); }

py::object disableEventChecking(py::handle self) {
    add_to_count(self, 1);
    return py::none();
}

py::object enableEventChecking(py::handle self) {
    add_to_count(self, -1);
    return py::none();
}

py::object _hasData(py::handle self) {
    py::object queue = tk::call_method(self, "getStreamBuffer"_n);
    if (!tk::truthy(tk::call_method(queue, "empty"_n)))
        try {
            py::object sample = tk::call_method(queue, "get_nowait"_n);
            return py::make_tuple(py::int_(tk::length(sample)), sample);
        } catch (py::error_already_set& e) {
            if (!e.matches(tk::sysattr("queue"_n, "Empty"_n)))
                throw;
        }
    return py::make_tuple(0, py::bytes());
}

py::object _checkMasterComm(py::handle self, py::handle stat) {
    py::object now = ifm::now();
    py::object address = address_of(self);
    py::object count = tk::optional_item(per_master(self, "_eventCheckDisabled"_n), address);
    if (count && !tk::compare(count, tk::integer<0>(), Py_EQ))
        return py::none();
    py::object last = tk::optional_item(per_master(self, "_lastEventCheckTime"_n), address);
    if (last && !tk::compare(ifm::minus(now, last), tk::get(self, "minEventcheckTime"_n), Py_GE))
        return py::none();
    static PyObject* probeTimeout = PyFloat_FromDouble(2.0);
    tk::call_method(self, "_getTlg"_n, "/deviceinfo/serialnumber/getdata"_n, stat, Py_None, Py_None,
                    tk::integer<-1>(), Py_None, Py_False, probeTimeout);
    return py::none();
}

py::object _processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                         py::handle parseRawEvent, py::handle processMasterEvents,
                         py::handle store) {
    return tk::call_method(base_of(self), "_processEvent"_n, port, ret, address, parseRawEvent,
                           processMasterEvents, store);
}

// ------------------------------------------------------------ callback addresses

py::object _getSubscriptionCallback(py::handle self, py::handle callbackAddr) {
    py::object start = tk::get(self, "_urlStart"_n);
    py::object base = base_of(self);
    if (PyTuple_Check(callbackAddr.ptr())) {
        py::object path =
            tk::length(callbackAddr) == 3 ? tk::item(callbackAddr, 2) : tk::get(base, "_cbAdr"_n);
        return tk::concat({tk::str_of(start), tk::str_of(tk::item(callbackAddr, 0)), ":"_n,
                           tk::str_of(tk::item(callbackAddr, 1)), tk::str_of(path)});
    }
    py::object path = tk::borrow(callbackAddr);
    if (callbackAddr.is_none()) {
        path = tk::get(base, "_cbAdr"_n);
    } else if (tk::truthy(callbackAddr) &&
               !tk::truthy(tk::call_method(callbackAddr, "startswith"_n, "/"_n))) {
        return path;
    }
    return tk::concat({tk::str_of(start), tk::str_of(tk::get(self, "_netip"_n)), ":"_n,
                       tk::str_of(tk::get(self, "_netport"_n)), tk::str_of(path)});
}

py::object _initEventCallbackIp(py::handle self) {
    return tk::call_method(attr<"TcpListenerBaseDriver">(), "_initCallbackIp"_n, address_of(self));
}

py::object _getEventCallbackAddr(py::handle self) {
    return py::make_tuple(tk::get(self, "_netip"_n), tk::get(self, "_netport"_n));
}

// ------------------------------------------------------------ stale subscriptions

py::object _unsubscribeSmobTimer(py::handle self) {
    // A master without timer 0 has no subscription of it to remove.
    if (ifm::has_timer(self, tk::integer<0>()))
        tk::call_method(self, "_unsubscribeTimer"_n, tk::integer<0>(), "/"_n, master_stat(self),
                        Py_None, tk::integer<velmora::ifm::kSmobClientId>(), Py_True);
    return py::none();
}

py::object _unsubscribeTimers(py::handle self) {
    tk::call_method(self, "_unsubscribeSmobTimer"_n);
    py::object stat = master_stat(self);
    py::object cid = tk::get(base_of(self), "_cid"_n);
    for (long n : {1, 2}) {
        py::int_ idx(n);
        if (ifm::has_timer(self, idx))
            tk::call_method(self, "_unsubscribeTimer"_n, idx, Py_None, stat, Py_None, cid, Py_True);
    }
    return py::none();
}

// ------------------------------------------------------------ event subscriptions

py::object _hasEventListener(py::handle self, py::handle port) {
    return tk::call_method(base_of(self), "_hasEventSubscribedPort"_n, address_of(self), port);
}

py::object _addEventListener(py::handle self, py::handle port) {
    py::object base = base_of(self);
    py::object listenPort = tk::get(base, "_eventListenPort"_n);
    if (listenPort.is_none() || !tk::truthy(listenPort))
        return py::none();  // no listener: the port's events stay polled
    py::object netAddr = tk::call_method(self, "_getEventCallbackAddr"_n);
    py::object stat = stat_of(self, port);
    py::object cid = tk::get(base, "_cid"_n);
    // The listener listens before the master is subscribed: a master may push
    // at once, before its answer to the subscription arrives.
    try {
        tk::call_method(base, "_startEventListener"_n, address_of(self), port, netAddr);
        try {
            tk::call_method(self, "_subscribeIolEvents"_n, port, Py_None, stat, Py_None, cid);
        } catch (py::error_already_set&) {
            // Nothing is pushed: the port is polled, so the registration goes again.
            try {
                tk::call_method(base, "_stopEventListener"_n, address_of(self), port, netAddr);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
            }
            throw;
        }
    } catch (py::error_already_set& e) {
        if (!e.matches(tk::pellisk<"HalvexException">()))
            throw;
        if (py::object log = debug_logger())
            tk::call_method(log, "debug"_n, "%s"_n,
                            tk::concat({"ifm failed to subscribe IO-Link events at "_n,
                                        tk::str_of(address_of(self)), " port "_n, tk::str_of(port),
                                        ": callback "_n, tk::str_of(tk::item(netAddr, 0)), ":"_n,
                                        tk::str_of(tk::item(netAddr, 1)), ": "_n,
                                        tk::str_of(e.value()), ". Use polling instead..."_n}));
    }
    return py::none();
}

py::object _removeEventListener(py::handle self, py::handle port) {
    py::object base = base_of(self);
    py::object netAddr = tk::call_method(self, "_getEventCallbackAddr"_n);
    // The listener stops whatever the unsubscription raised; its error is raised then.
    tk::Steps steps;
    steps.run([&] {
        tk::call_method(self, "_unsubscribeIolEvents"_n, port, Py_None, stat_of(self, port),
                        Py_None, tk::get(base, "_cid"_n));
    });
    steps.run(
        [&] { tk::call_method(base, "_stopEventListener"_n, address_of(self), port, netAddr); });
    steps.rethrow();
    return py::none();
}

py::object _startEventCallback(py::handle self) {
    for (py::handle port : tk::call_method(registry(), "getConnectedDevPorts"_n, address_of(self)))
        tk::call_method(self, "_addEventListener"_n, port);
    return py::none();
}

py::object _stopEventCallback(py::handle self, py::handle) {
    for (py::handle port :
         tk::call_method(registry(), "getConnectedDevPorts"_n, address_of(self))) {
        if (!tk::truthy(tk::call_method(self, "_hasEventListener"_n, port)))
            continue;
        try {
            tk::call_method(self, "_removeEventListener"_n, port);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            if (py::object log = debug_logger())
                tk::call_method(log, "warning"_n,
                                "ifm failed to unsubscribe IO-Link events at %s port %s: %s"_n,
                                address_of(self), port, tk::str_of(e.value()));
        }
    }
    return py::none();
}

py::object getMinEventCheckPeriod() { return py::float_(1.0); }
py::object driverName() { return tk::call_method(attr<"IfmIpBaseDriver">(), "driverName"_n); }
py::object getBaseDriverType() { return attr<"IfmIpBaseDriver">(); }
py::object getDriverType() { return attr<"IfmIp">(); }

}  // namespace IfmIpMasterDriver

}  // namespace velmora::vendor
