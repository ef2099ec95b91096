// IfmMasterDriver: the primitives of pushed data (master timers, smob,
// IO-Link event subscriptions) and the process-data streaming hooks.
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace {

constexpr long kNoLimit = 0x7FFFFFFF;

// The complete callback URL of a subscription, from the IP master's hook; a
// master without the hook (USB) refuses before anything is sent.
py::object callback_url(py::handle self, py::handle callbackAddr, py::handle operation) {
    py::object hook = tk::optional_attr(self, "_getSubscriptionCallback"_n);
    if (!hook)
        ifm::not_supported(Py_None, operation);
    return tk::call(hook, callbackAddr);
}

void debug(py::handle format, py::handle a, py::handle b, py::handle c) {
    if (py::object log = ifm::logger())
        tk::call_method(log, "debug"_n, format, a, b, c);
}

void write_authorised(py::handle self, py::handle adr, py::handle stat, py::handle value,
                      py::handle auth, py::handle cid) {
    tk::call_method(self, "_setTlgValue"_n, adr, stat, value, auth, cid);
}

py::object comm(py::handle self) { return tk::get(self, "_commAddr"_n); }
py::object send(py::handle self) { return tk::get(self, "_sendRcv"_n); }

// A timer whose data point (`point`: its interval or counter) the master's
// service tree lacks is refused before anything is sent.
void require_timer(py::handle self, py::handle idx, py::handle point) {
    py::object tree = tk::call_method(self, "_getTree"_n);
    if (tk::truthy(IfmCommDriver::_hasService(tree, point, Py_None, ""_n)))
        return;
    tk::raise_pellisk<"DriverException">(tk::concat({"ifm master "_n, tk::str_of(address_of(self)),
                                                     " has no timer["_n, tk::str_of(idx), "]"_n}));
}

py::object interval_of(py::handle self, py::handle idx) {
    py::object adr = IfmMasterDriver::_getTimerIntervalAdr(idx);
    require_timer(self, idx, adr);
    return adr;
}

py::object counter_of(py::handle self, py::handle idx) {
    py::object adr = IfmMasterDriver::_getTimerCounterAdr(idx);
    require_timer(self, idx, adr);
    return adr;
}

py::str smob_setting(py::handle element) {
    return tk::concat({tk::str_of(IfmMasterDriver::_getSmobAdr()), element});
}

}  // namespace

namespace IfmMasterDriver {

// ------------------------------------------------------------ timers and smob

py::object _getTimerInterval(py::handle self, py::handle idx, py::handle stat, py::handle auth,
                             py::handle cid) {
    py::str adr = tk::concat({tk::str_of(interval_of(self, idx)), "/getdata"_n});
    return tk::call_method(self, "_getTlgData"_n, adr, stat, Py_None, auth, cid);
}

py::object _setTimerInterval(py::handle self, py::handle idx, py::handle intervalMs,
                             py::handle stat, py::handle auth, py::handle cid) {
    write_authorised(self, interval_of(self, idx), stat, intervalMs, auth, cid);
    return py::none();
}

py::object _setSmobAddr(py::handle self, py::handle callbackAddr, py::handle stat, py::handle auth,
                        py::handle cid) {
    if (!tk::optional_attr(self, "_netport"_n))
        ifm::not_supported(Py_None, "_setSmobAddr"_n);
    write_authorised(self, smob_setting("ip"_n), stat, callbackAddr, auth, cid);
    write_authorised(self, smob_setting("port"_n), stat, tk::get(self, "_netport"_n), auth, cid);
    return py::none();
}

py::object _setSmobInterval(py::handle self, py::handle intervalMs, py::handle stat,
                            py::handle auth, py::handle cid) {
    write_authorised(self, smob_setting("interval"_n), stat, intervalMs, auth, cid);
    return py::none();
}

py::object _setSmobSendData(py::handle self, py::handle port, py::handle value, py::handle stat,
                            py::handle auth, py::handle cid) {
    write_authorised(self, tk::concat({ifm::port_adr(port), "senddatatosmob"_n}), stat, value, auth,
                     cid);
    return py::none();
}

py::object _enableSmobPort(py::handle self, py::handle port, py::handle stat, py::handle auth,
                           py::handle cid) {
    return tk::call_method(self, "_setSmobSendData"_n, port, tk::integer<1>(), stat, auth, cid);
}

py::object _disableSmobPort(py::handle self, py::handle port, py::handle stat, py::handle auth,
                            py::handle cid) {
    return tk::call_method(self, "_setSmobSendData"_n, port, tk::integer<0>(), stat, auth, cid);
}

// ------------------------------------------------------------ subscriptions

py::object _getTimerSubscriptionInfo(py::handle self, py::handle idx, py::handle callbackAddr,
                                     py::handle stat, py::handle auth, py::handle cid) {
    py::object adr = counter_of(self, idx);
    py::object url = callback_url(self, callbackAddr, "_getTimerSubscriptionInfo"_n);
    return IfmCommDriver::_getSubscriptionInfo(comm(self), send(self), adr, stat, url, auth, cid);
}

py::object _subscribeTimer(py::handle self, py::handle idx, py::handle callbackAddr,
                           py::handle adrs, py::handle stat, py::handle auth, py::handle cid) {
    py::object adr = counter_of(self, idx);
    py::object url = callback_url(self, callbackAddr, "_subscribeTimer"_n);
    debug("ifm (%s): subscribe to timer[%s] at %s"_n, address_of(self), idx, url);
    return IfmCommDriver::_subscribe(comm(self), send(self), adr, stat, url, adrs, auth, cid,
                                     Py_None);
}

py::object _unsubscribeTimer(py::handle self, py::handle idx, py::handle callbackAddr,
                             py::handle stat, py::handle auth, py::handle cid, py::handle check) {
    py::object adr = counter_of(self, idx);
    // Whether the master reports no such subscription, judged in the exchange of its info.
    auto none_there = [&](const ifm::Reply& r) {
        py::object info = tk::call_method(self, "_getTimerSubscriptionInfo"_n, idx, callbackAddr,
                                          stat, auth, cid);
        if (!tk::truthy(info))
            return false;
        if (!PyDict_Check(info.ptr()))
            r.fail("the subscription info is no JSON object"_n);
        py::object subscribed = tk::optional_item(info, "subscription"_n);
        return subscribed && subscribed.ptr() == Py_False;
    };
    if (tk::truthy(check) &&
        ifm::judged(self, tk::concat({tk::str_of(adr), "/datachanged/getsubscriptioninfo"_n}),
                    none_there))
        return py::none();
    py::object url = callback_url(self, callbackAddr, "_unsubscribeTimer"_n);
    debug("ifm (%s): unsubscribe from timer[%s] at %s"_n, address_of(self), idx, url);
    return IfmCommDriver::_unsubscribe(comm(self), send(self), adr, stat, url, auth, cid);
}

py::object _getIolEventsSubscriptionInfo(py::handle self, py::handle port, py::handle callbackAddr,
                                         py::handle stat, py::handle auth, py::handle cid) {
    py::object adr = _getIolEventAdr(port);
    py::object url = callback_url(self, callbackAddr, "_getIolEventsSubscriptionInfo"_n);
    return IfmCommDriver::_getSubscriptionInfo(comm(self), send(self), adr, stat, url, auth, cid);
}

py::object _subscribeIolEvents(py::handle self, py::handle port, py::handle callbackAddr,
                               py::handle stat, py::handle auth, py::handle cid) {
    py::object adr = _getIolEventAdr(port);
    py::object url = callback_url(self, callbackAddr, "_subscribeIolEvents"_n);
    debug("ifm (%s port %s): subscribe to IO-Link events at %s"_n, address_of(self), port, url);
    py::list items;
    items.append(""_n);
    return IfmCommDriver::_subscribe(comm(self), send(self), adr, stat, url, items, auth, cid,
                                     Py_None);
}

py::object _unsubscribeIolEvents(py::handle self, py::handle port, py::handle callbackAddr,
                                 py::handle stat, py::handle auth, py::handle cid) {
    if (py::object log = ifm::logger())
        tk::call_method(log, "debug"_n, "ifm (%s port %s): unsubscribe from IO-Link events"_n,
                        address_of(self), port);
    py::object adr = _getIolEventAdr(port);
    py::object url = callback_url(self, callbackAddr, "_unsubscribeIolEvents"_n);
    return IfmCommDriver::_unsubscribe(comm(self), send(self), adr, stat, url, auth, cid);
}

// ------------------------------------------------------------ streaming hooks

py::object getStreamingSpec(py::handle self) {
    bool windows = tk::compare(tk::call(tk::sysattr("platform"_n, "system"_n)), "Windows"_n, Py_EQ);
    long minDt = kNoLimit;
    long timedMs = windows ? 50 : 1;
    if (tk::is_instance(self, attr<"IfmIpMasterDriver">())) {
        timedMs = windows ? 50 : 10;
        py::object base = tk::get(self, "baseDrv"_n);
        if (tk::truthy(tk::get(base, "_timersEnabled"_n)))
            minDt = 50;
        else if (tk::truthy(tk::get(base, "_smobEnabled"_n)))
            minDt = 500;
    }
    return py::make_tuple(minDt, 1, kNoLimit, timedMs);
}

py::object streamProcessDataStartCmd(py::handle self, py::handle, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    py::object spec = tk::call_method(self, "getStreamingSpec"_n);
    py::object setup =
        tk::call_method(self, "_checkStreamSetup"_n, sampleTimeMs, tk::item(spec, 1),
                        tk::item(spec, 0), tk::item(spec, 2), tk::item(spec, 3), timedSampling);
    if (!tk::truthy(tk::item(setup, 2)))
        tk::raise_pellisk<"NotImplementedYet">("ifm USB: HW streaming not implemented"_n);
    py::object ms =
        tk::steal(PyNumber_Multiply(tk::item(setup, 0).ptr(), tk::item(setup, 1).ptr()));
    return py::make_tuple(-1, ms);
}

py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) {
    tk::raise_pellisk<"NotImplementedYet">();
}

py::object streamProcessDataStopCmd(py::handle) { tk::raise_pellisk<"NotImplementedYet">(); }

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
