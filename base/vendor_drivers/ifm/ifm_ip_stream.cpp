// IfmIpMasterDriver: process data pushed by the master (smob through timer 0,
// the smob listener, or master timers 1 and 2) and the timer subscriptions
// that carry it, kept equal to the listener registry.
#include "vendor_drivers/ifm/ifm_ip.h"
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace {

constexpr long kSmobMinMs = 500;
constexpr long kTimerMinMs = 50;

py::object net_addr(py::handle self) { return tk::call_method(self, "_getEventCallbackAddr"_n); }
py::object cid_of(py::handle self) { return tk::get(base_of(self), "_cid"_n); }

long as_long(py::handle value) { return static_cast<long>(tk::as_int64(value)); }

// The data-point addresses registered at `netAddr` for this master's timer `idx`.
py::list timer_adrs(py::handle self, py::handle idx, py::handle netAddr) {
    py::list adrs;
    py::object triples = tk::call_method(base_of(self), "_getTimerListenerAddrAdrs"_n, netAddr);
    if (triples.is_none())
        return adrs;
    py::object address = address_of(self);
    for (py::handle triple : triples)
        if (tk::compare(tk::item(triple, 0), address, Py_EQ) &&
            tk::compare(tk::item(triple, 1), idx, Py_EQ))
            adrs.append(tk::item(triple, 2));
    return adrs;
}

[[noreturn]] void timer_refused(const char* what, py::handle idx) {
    tk::raise_pellisk<"DriverException">(tk::concat({py::str(what), tk::str_of(idx)}));
}

bool listener_configured(py::handle self) {
    py::object port = tk::get(base_of(self), "_eventListenPort"_n);
    return !port.is_none() && tk::truthy(port);
}

py::object result(long code, py::handle ms) { return py::make_tuple(code, ms); }

}  // namespace

namespace IfmIpMasterDriver {

py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    py::object spec = tk::call_method(self, "getStreamingSpec"_n);
    auto check = [&](py::handle timed) {
        return tk::call_method(self, "_checkStreamSetup"_n, sampleTimeMs, tk::item(spec, 1),
                               tk::item(spec, 0), tk::item(spec, 2), tk::item(spec, 3), timed);
    };
    auto product = [](py::handle setup) {
        return tk::steal(PyNumber_Multiply(tk::item(setup, 0).ptr(), tk::item(setup, 1).ptr()));
    };
    py::object setup = check(timedSampling);
    if (tk::truthy(tk::item(setup, 2)))
        return result(-1, product(setup));
    tk::call_method(self, "clearStreamBuffer"_n);
    py::list ports;
    ports.append(port);
    py::object started = tk::call_method(self, "_startPdListener"_n, ports, sampleTimeMs);
    py::object code = tk::item(started, 0);
    if (timedSampling.is_none() && !tk::compare(code, tk::integer<0>(), Py_EQ)) {
        py::object timed = check(Py_True);
        if (py::object log = ifm::logger())
            tk::call_method(log, "info"_n,
                            "%s: PD streaming not possible, switch to timed sampling"_n,
                            address_of(self));
        return result(-1, product(timed));
    }
    return py::make_tuple(
        code, tk::steal(PyNumber_Multiply(tk::item(started, 1).ptr(), tk::item(setup, 1).ptr())));
}

py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle) {
    if (!tk::truthy(data))
        return py::none();
    // A sample that lacks the streamed port (an entry the master failed) is dropped.
    py::object found = tk::optional_item(tk::item(data, 2), tk::get(self, "_pdPort"_n));
    return found ? found : py::none();
}

py::object streamProcessDataStopCmd(py::handle self) {
    py::list ports;
    ports.append(tk::get(self, "_pdPort"_n));
    tk::call_method(self, "_stopPdListener"_n, ports);
    return py::none();
}

py::object _startPdListener(py::handle self, py::handle ports, py::handle dtMs) {
    py::object ms = tk::steal(PyNumber_Long(dtMs.ptr()));
    long dt = as_long(ms);
    if (!listener_configured(self))
        return result(-1, ms);  // nothing would receive a push
    py::object base = base_of(self);
    py::object address = address_of(self);
    py::object netAddr = net_addr(self);
    py::object stat = master_stat(self);
    py::object adrs = IfmMasterDriver::_getPdInAdrs(ports);

    // smob through timer 0 needs that timer: a master without it streams on another.
    bool viaTimer0 = tk::truthy(tk::get(base, "_smobUseTimer0"_n));
    if (tk::truthy(tk::get(base, "_smobEnabled"_n)) && dt >= kSmobMinMs &&
        (!viaTimer0 || ifm::has_timer(self, tk::integer<0>()))) {
        long registered = as_long(tk::call_method(base, "_getSmobListenerDtMs"_n, address));
        if (registered == dt)
            return result(0, ms);
        if (registered == 0) {
            tk::call_method(self, "_setSmobAddr"_n, tk::get(self, "_netip"_n), stat);
            tk::call_method(self, "_setSmobInterval"_n, ms, stat);
            if (viaTimer0) {
                tk::call_method(self, "_disableSmobAll"_n, stat);
                bool flows = tk::truthy(tk::call_method(self, "_addTimerListener"_n,
                                                        tk::integer<0>(), adrs, ms, netAddr));
                return result(flows ? 0 : -1, ms);
            }
            tk::call_method(base, "_startSmobListener"_n, address, ports, ms, netAddr);
            for (py::handle port : ports)
                tk::call_method(self, "_enableSmobPort"_n, port, stat);
            return result(0, ms);
        }
    }
    if (dt < kTimerMinMs)
        return result(-1, ms);
    py::object withIntervals = tk::get(self, "_timerWithIntervals"_n);
    for (py::handle timer : tk::get(base, "_timersEnabled"_n)) {
        if (!tk::contains(withIntervals, timer))
            continue;
        long registered = as_long(tk::call_method(base, "_getTimerListenerDtMs"_n, timer, address));
        if (registered != 0 && registered != dt)
            continue;
        if (registered == 0)
            tk::call_method(self, "_setTimerInterval"_n, timer, ms, stat);
        bool flows =
            tk::truthy(tk::call_method(self, "_addTimerListener"_n, timer, adrs, ms, netAddr));
        return result(flows ? 0 : -1, ms);
    }
    return result(-1, ms);
}

py::object _disableSmobAll(py::handle self, py::handle stat) {
    py::list adrs;
    for (long p = 0, n = as_long(tk::get(self, "numPorts"_n)); p < n; ++p)
        adrs.append(tk::concat(
            {tk::str_of(IfmMasterDriver::_getPortAdr(py::int_(p))), "senddatatosmob"_n}));
    // The ports named in the multiple read's exchange; a key that names none
    // is an invalid reply.
    py::list sending = ifm::judged(self, "/getdatamulti"_n, [&](const ifm::Reply& r) {
        py::object values =
            tk::call_method(self, "_getTlgMulti"_n, adrs, stat, Py_None, tk::integer<-1>(), ""_n,
                            ifm::master_constant("STR_IOLINK_MASTER"_n));
        py::list ports;
        for (py::handle entry : tk::call_method(values, "items"_n)) {
            auto [key, value] = tk::unpack_pair(entry);
            if (!tk::compare(value, tk::integer<0>(), Py_NE))
                continue;
            try {
                ports.append(IfmMasterDriver::_parseAdrPort(key, tk::integer<5>()));
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_ValueError))
                    throw;
                r.fail(tk::concat({"\""_n, tk::str_of(key), "\" names no port"_n}));
            }
        }
        return ports;
    });
    if (tk::length(sending) > 0) {
        if (py::object log = ifm::logger())
            tk::call_method(log, "info"_n, "ifm disable all smobs: %s ports %s"_n, address_of(self),
                            sending);
        for (py::handle port : sending)
            tk::call_method(self, "_disableSmobPort"_n, port, stat);
    }
    tk::call_method(self, "_unsubscribeSmobTimer"_n);
    return py::none();
}

py::object _stopPdListener(py::handle self, py::handle ports) {
    py::object base = base_of(self);
    py::object address = address_of(self);
    py::object netAddr = net_addr(self);
    // Every registration goes, and every port's sending is ended, whatever a
    // step before raised; the first error is raised at the end.
    tk::Steps steps;
    py::object pairs = tk::call_method(base, "_getSmobListenerAddrPorts"_n, netAddr);
    if (!pairs.is_none() && tk::truthy(pairs)) {
        py::list smobPorts;
        for (py::handle port : ports)
            if (tk::contains(pairs, py::make_tuple(address, port)))
                smobPorts.append(port);
        if (tk::length(smobPorts) > 0) {
            steps.run(
                [&] { tk::call_method(base, "_stopSmobListener"_n, address, smobPorts, netAddr); });
            for (py::handle port : smobPorts)
                steps.run([&] {
                    tk::call_method(self, "_disableSmobPort"_n, port, stat_of(self, port));
                });
        }
    }
    py::object pdAdrs = IfmMasterDriver::_getPdInAdrs(ports);
    for (py::handle timer : tk::call_method(base, "_getTimerActiveIndexes"_n, address)) {
        py::list registered = timer_adrs(self, timer, netAddr);
        py::list adrs;
        for (py::handle adr : pdAdrs)
            if (tk::contains(registered, adr))
                adrs.append(adr);
        if (tk::length(adrs) > 0)
            steps.run(
                [&] { tk::call_method(self, "_removeTimerListener"_n, timer, adrs, netAddr); });
    }
    steps.rethrow();
    return py::none();
}

py::object _hasTimerListener(py::handle self, py::handle idx) {
    // Whether any data point of this master is registered on timer `idx`.
    return py::bool_(tk::length(timer_adrs(self, idx, net_addr(self))) > 0);
}

py::object _addTimerListener(py::handle self, py::handle idx, py::handle adrs, py::handle dtMs,
                             py::handle netAddr) {
    py::object base = base_of(self);
    py::list registered = timer_adrs(self, idx, netAddr);
    bool already = false;
    for (py::handle adr : adrs)
        already = already || tk::contains(registered, adr);
    // The listener listens before the timer is subscribed: its first tick may
    // come before the master's answer.
    bool listening = false;
    try {
        if (already)
            timer_refused("ifm timer cannot add elements: already registered for timer ", idx);
        tk::call_method(base, "_startTimerListener"_n, address_of(self), idx, adrs, dtMs, netAddr);
        listening = true;
        tk::call_method(self, "_resubscribeTimer"_n, idx, netAddr, Py_None, Py_None);
        return py::bool_(true);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        if (py::object log = ifm::logger())
            tk::call_method(log, "debug"_n,
                            "ifm failed to subscribe timer %s at %s: callback %s:%s: %s. "
                            "Use polling instead..."_n,
                            idx, address_of(self), tk::item(netAddr, 0), tk::item(netAddr, 1),
                            tk::str_of(e.value()));
    }
    if (listening) {
        // The master sends nothing new: the registration goes again.
        try {
            tk::call_method(base, "_stopTimerListener"_n, address_of(self), idx, adrs, netAddr);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
        }
    }
    return py::bool_(already);
}

py::object _removeTimerListener(py::handle self, py::handle idx, py::handle adrs,
                                py::handle netAddr) {
    // The listener stops whatever the unsubscription raised; its error is raised then.
    tk::Steps steps;
    steps.run([&] { tk::call_method(self, "_resubscribeTimer"_n, idx, netAddr, Py_None, adrs); });
    steps.run([&] {
        tk::call_method(base_of(self), "_stopTimerListener"_n, address_of(self), idx, adrs,
                        netAddr);
    });
    steps.rethrow();
    return py::none();
}

py::object _resubscribeTimer(py::handle self, py::handle idx, py::handle netAddr, py::handle add,
                             py::handle remove) {
    py::list adrs = timer_adrs(self, idx, netAddr);
    if (!add.is_none() && tk::truthy(add)) {
        for (py::handle adr : add)
            if (tk::contains(adrs, adr))
                timer_refused("ifm timer cannot add elements: already registered for timer ", idx);
        for (py::handle adr : add)
            adrs.append(adr);
    }
    if (!remove.is_none() && tk::truthy(remove))
        for (py::handle adr : remove) {
            if (!tk::contains(adrs, adr))
                timer_refused("ifm timer cannot remove elements: not registered for timer ", idx);
            tk::call_method(adrs, "remove"_n, adr);
        }
    py::object stat = master_stat(self);
    if (tk::length(adrs) > 0)
        tk::call_method(self, "_subscribeTimer"_n, idx, Py_None, adrs, stat, Py_None, cid_of(self));
    else
        tk::call_method(self, "_unsubscribeTimer"_n, idx, Py_None, stat, Py_None, cid_of(self));
    return py::none();
}

}  // namespace IfmIpMasterDriver

}  // namespace velmora::vendor
