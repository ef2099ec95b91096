// IfmIpMasterDriver: the ifm master logic over HTTP: construction, connect and
// disconnect, identity, pending events (pushed or polled), the link check,
// callback addresses, stale timer subscriptions and the subscriptions of the
// devices' IO-Link events.
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_ip.h"
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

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
    return static_cast<long>(tk::as_int64(tk::get(self, tk::name<"numPorts">())));
}

[[noreturn]] void already(py::handle self, py::handle what) {
    tk::raise(tk::pellisk<"DriverException">(),
              tk::concat({tk::name<"Master ">(), tk::str_of(address_of(self)), what}));
}

void add_to_count(py::handle self, long delta) {
    py::object counts = per_master(self, tk::name<"_eventCheckDisabled">());
    py::object address = address_of(self);
    py::object now = tk::optional_item(counts, address);
    long value = now ? static_cast<long>(tk::as_int64(now)) : 0;
    tk::set_item(counts, address, py::int_(value + delta));
}

py::object debug_logger() { return ifm::logger(); }

}  // namespace

namespace IfmIpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    tk::call_method(attr<"IfmMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect, tk::integer<0>());
    tk::call_method(attr<"IpMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect);
    tk::set(self, tk::name<"_commAddr">(), address_of(self));
    tk::set(self, tk::name<"_sendRcv">(), tk::get(baseDrv, tk::name<"_sendRcv">()));
    tk::set(self, tk::name<"_urlStart">(), tk::name<"http://">());
    tk::set(self, tk::name<"_netip">(), tk::call_method(self, tk::name<"_initEventCallbackIp">()));
    tk::set(self, tk::name<"_netport">(), tk::get(baseDrv, tk::name<"_eventListenPort">()));
    tk::set(self, tk::name<"minEventcheckTime">(), py::float_(1.0));
    py::object commands = tk::get(attr<"IfmMasterDriver">(), tk::name<"IfmMasterCommands">());
    tk::set(self, tk::name<"commands">(), tk::call(commands, self));

    bool full = tk::truthy(connect);
    auto close_probe = [&] {
        if (!full && tk::truthy(tk::call_method(self, tk::name<"connected">())))
            tk::call_method(self, tk::name<"disconnect">(), options, Py_False, Py_False, Py_True);
    };
    try {
        tk::call_method(self, tk::name<"connect">(), options, full ? Py_False : Py_True);
    } catch (py::error_already_set&) {
        try {
            close_probe();
        } catch (py::error_already_set&) {
        }
        throw;
    }
    close_probe();
    tk::call_method(registry(), tk::name<"addMasterDriver">(), address_of(self), self);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    if (tk::truthy(tk::call_method(self, tk::name<"connected">())))
        already(self, tk::name<" already connected.">());
    bool probe = tk::truthy(check);
    py::object address = address_of(self);
    py::object start = ifm::now();
    py::object info = tk::call_method(self, tk::name<"getMasterInfo">());
    if (info.is_none() || !tk::truthy(info))
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::name<"ifm-IP master not found at ">(), tk::str_of(address)}));
    tk::set_item(per_master(self, tk::name<"_lastEventCheckTime">()), address, ifm::now());
    tk::set_item(per_master(self, tk::name<"_eventCheckDisabled">()), address, tk::integer<0>());
    tk::call_method(self, tk::name<"_getTree">());
    tk::call_method(self, tk::name<"_unsubscribeTimers">());
    if (!probe) {
        if (num_ports(self) == 0)
            tk::call_method(self, tk::name<"_getNumPorts">(), options);
        if (tk::truthy(activatePorts))
            tk::call_method(self, tk::name<"_activatePorts">(), Py_None, options);
    }
    tk::call_method(registry(), tk::name<"addActiveMasterDriver">(), address, self);
    if (!probe)
        tk::call_method(self, tk::name<"_connectStat">(), ifm::minus(ifm::now(), start));
    tk::set(self, tk::name<"_connected">(), Py_True);
    if (!probe) {
        tk::Hold hold(tk::get(self, tk::name<"_threadLock">()));
        tk::call_method(self, tk::name<"_setupEventTimer">());
    }
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, tk::name<"_connected">()); }

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    if (!tk::truthy(tk::call_method(self, tk::name<"connected">())) &&
        !tk::truthy(removeDriverOrigin))
        already(self, tk::name<" already disconnected.">());
    tk::call_method(self, tk::name<"_disconnectMaster">(), options, force, Py_False, Py_True);
    // A request still waiting for the master's answer is cut off: it would hold
    // the master's exchanges, the unsubscriptions below among them, until its time-out.
    tk::call_method(base_of(self), tk::name<"_abortExchanges">(), address_of(self));
    tk::call_method(self, tk::name<"_disconnectDefault">(), Py_None, options, check);
    tk::set(self, tk::name<"_connected">(), Py_False);
    tk::call_method(self, tk::name<"_disconnectMaster">(), options, force, removeDriverOrigin);
    return py::none();
}

py::object getMasterInfo(py::handle self) {
    py::object info = tk::call_method(base_of(self), tk::name<"getMasterInfo">(), address_of(self),
                                      master_stat(self));
    tk::set(self, tk::name<"_masterInfo">(), info);
    return info;
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    ifm::check_event_ports(self, port);
    py::object split = tk::call_method(self, tk::name<"_getEventPorts">(), port);
    py::object pushed = tk::item(split, 0), polled = tk::item(split, 1);
    py::object timer = tk::optional_attr(self, tk::name<"_eventTimer">());
    py::object result;
    if (tk::length(pushed) > 0 && timer && !timer.is_none())
        result = tk::call_method(base_of(self), tk::name<"_getStatusEventAvailableFromBuffer">(),
                                 address_of(self), port, tk::get(self, tk::name<"numPorts">()));
    if (tk::length(polled) > 0) {
        if (port.is_none()) {
            py::object direct =
                tk::call_method(self, tk::name<"_getStatusEventAvailableDirect">(), polled);
            if (!result)
                result = falses(num_ports(self));
            for (Py_ssize_t i = 0, n = tk::length(polled); i < n; ++i)
                tk::set_item(result, tk::item(polled, i), tk::item(direct, i));
        } else {
            result = tk::call_method(self, tk::name<"_getStatusEventAvailableDirect">(), port);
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
    py::object queue = tk::call_method(self, tk::name<"getStreamBuffer">());
    if (!tk::truthy(tk::call_method(queue, tk::name<"empty">())))
        try {
            py::object sample = tk::call_method(queue, tk::name<"get_nowait">());
            return py::make_tuple(py::int_(tk::length(sample)), sample);
        } catch (py::error_already_set& e) {
            if (!e.matches(tk::sysattr(tk::name<"queue">(), tk::name<"Empty">())))
                throw;
        }
    return py::make_tuple(0, py::bytes());
}

py::object _checkMasterComm(py::handle self, py::handle stat) {
    py::object now = ifm::now();
    py::object address = address_of(self);
    py::object count =
        tk::optional_item(per_master(self, tk::name<"_eventCheckDisabled">()), address);
    if (count && !tk::compare(count, tk::integer<0>(), Py_EQ))
        return py::none();
    py::object last =
        tk::optional_item(per_master(self, tk::name<"_lastEventCheckTime">()), address);
    if (last &&
        !tk::compare(ifm::minus(now, last), tk::get(self, tk::name<"minEventcheckTime">()), Py_GE))
        return py::none();
    static PyObject* probeTimeout = PyFloat_FromDouble(2.0);
    tk::call_method(self, tk::name<"_getTlg">(), tk::name<"/deviceinfo/serialnumber/getdata">(),
                    stat, Py_None, Py_None, tk::integer<-1>(), Py_None, Py_False, probeTimeout);
    return py::none();
}

py::object _processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                         py::handle parseRawEvent, py::handle processMasterEvents,
                         py::handle store) {
    return tk::call_method(base_of(self), tk::name<"_processEvent">(), port, ret, address,
                           parseRawEvent, processMasterEvents, store);
}

// ------------------------------------------------------------ callback addresses

py::object _getSubscriptionCallback(py::handle self, py::handle callbackAddr) {
    py::object start = tk::get(self, tk::name<"_urlStart">());
    py::object base = base_of(self);
    if (PyTuple_Check(callbackAddr.ptr())) {
        py::object path = tk::length(callbackAddr) == 3 ? tk::item(callbackAddr, 2)
                                                        : tk::get(base, tk::name<"_cbAdr">());
        return tk::concat({tk::str_of(start), tk::str_of(tk::item(callbackAddr, 0)),
                           tk::name<":">(), tk::str_of(tk::item(callbackAddr, 1)),
                           tk::str_of(path)});
    }
    py::object path = tk::borrow(callbackAddr);
    if (callbackAddr.is_none()) {
        path = tk::get(base, tk::name<"_cbAdr">());
    } else if (tk::truthy(callbackAddr) &&
               !tk::truthy(
                   tk::call_method(callbackAddr, tk::name<"startswith">(), tk::name<"/">()))) {
        return path;
    }
    return tk::concat({tk::str_of(start), tk::str_of(tk::get(self, tk::name<"_netip">())),
                       tk::name<":">(), tk::str_of(tk::get(self, tk::name<"_netport">())),
                       tk::str_of(path)});
}

py::object _initEventCallbackIp(py::handle self) {
    return tk::call_method(attr<"TcpListenerBaseDriver">(), tk::name<"_initCallbackIp">(),
                           address_of(self));
}

py::object _getEventCallbackAddr(py::handle self) {
    return py::make_tuple(tk::get(self, tk::name<"_netip">()),
                          tk::get(self, tk::name<"_netport">()));
}

// ------------------------------------------------------------ stale subscriptions

py::object _unsubscribeSmobTimer(py::handle self) {
    // A master without timer 0 has no subscription of it to remove.
    if (ifm::has_timer(self, tk::integer<0>()))
        tk::call_method(self, tk::name<"_unsubscribeTimer">(), tk::integer<0>(), tk::name<"/">(),
                        master_stat(self), Py_None, tk::integer<5002>(), Py_True);
    return py::none();
}

py::object _unsubscribeTimers(py::handle self) {
    tk::call_method(self, tk::name<"_unsubscribeSmobTimer">());
    py::object stat = master_stat(self);
    py::object cid = tk::get(base_of(self), tk::name<"_cid">());
    for (long n : {1, 2}) {
        py::int_ idx(n);
        if (ifm::has_timer(self, idx))
            tk::call_method(self, tk::name<"_unsubscribeTimer">(), idx, Py_None, stat, Py_None, cid,
                            Py_True);
    }
    return py::none();
}

// ------------------------------------------------------------ event subscriptions

py::object _hasEventListener(py::handle self, py::handle port) {
    return tk::call_method(base_of(self), tk::name<"_hasEventSubscribedPort">(), address_of(self),
                           port);
}

py::object _addEventListener(py::handle self, py::handle port) {
    py::object base = base_of(self);
    py::object listenPort = tk::get(base, tk::name<"_eventListenPort">());
    if (listenPort.is_none() || !tk::truthy(listenPort))
        return py::none();  // no listener: the port's events stay polled
    py::object netAddr = tk::call_method(self, tk::name<"_getEventCallbackAddr">());
    py::object stat = stat_of(self, port);
    py::object cid = tk::get(base, tk::name<"_cid">());
    // The listener listens before the master is subscribed: a master may push
    // at once, before its answer to the subscription arrives.
    try {
        tk::call_method(base, tk::name<"_startEventListener">(), address_of(self), port, netAddr);
        try {
            tk::call_method(self, tk::name<"_subscribeIolEvents">(), port, Py_None, stat, Py_None,
                            cid);
        } catch (py::error_already_set&) {
            // Nothing is pushed: the port is polled, so the registration goes again.
            try {
                tk::call_method(base, tk::name<"_stopEventListener">(), address_of(self), port,
                                netAddr);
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
            tk::call_method(
                log, tk::name<"debug">(), tk::name<"%s">(),
                tk::concat({tk::name<"ifm failed to subscribe IO-Link events at ">(),
                            tk::str_of(address_of(self)), tk::name<" port ">(), tk::str_of(port),
                            tk::name<": callback ">(), tk::str_of(tk::item(netAddr, 0)),
                            tk::name<":">(), tk::str_of(tk::item(netAddr, 1)), tk::name<": ">(),
                            tk::str_of(e.value()), tk::name<". Use polling instead...">()}));
    }
    return py::none();
}

py::object _removeEventListener(py::handle self, py::handle port) {
    py::object base = base_of(self);
    py::object netAddr = tk::call_method(self, tk::name<"_getEventCallbackAddr">());
    tk::call_method(self, tk::name<"_unsubscribeIolEvents">(), port, Py_None, stat_of(self, port),
                    Py_None, tk::get(base, tk::name<"_cid">()));
    tk::call_method(base, tk::name<"_stopEventListener">(), address_of(self), port, netAddr);
    return py::none();
}

py::object _startEventCallback(py::handle self) {
    for (py::handle port :
         tk::call_method(registry(), tk::name<"getConnectedDevPorts">(), address_of(self)))
        tk::call_method(self, tk::name<"_addEventListener">(), port);
    return py::none();
}

py::object _stopEventCallback(py::handle self, py::handle) {
    for (py::handle port :
         tk::call_method(registry(), tk::name<"getConnectedDevPorts">(), address_of(self))) {
        if (!tk::truthy(tk::call_method(self, tk::name<"_hasEventListener">(), port)))
            continue;
        try {
            tk::call_method(self, tk::name<"_removeEventListener">(), port);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            if (py::object log = debug_logger())
                tk::call_method(
                    log, tk::name<"warning">(),
                    tk::name<"ifm failed to unsubscribe IO-Link events at %s port %s: %s">(),
                    address_of(self), port, tk::str_of(e.value()));
        }
    }
    return py::none();
}

py::object getMinEventCheckPeriod() { return py::float_(1.0); }
py::object driverName() {
    return tk::call_method(attr<"IfmIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"IfmIpBaseDriver">(); }
py::object getDriverType() { return attr<"IfmIp">(); }

}  // namespace IfmIpMasterDriver

}  // namespace velmora::vendor
