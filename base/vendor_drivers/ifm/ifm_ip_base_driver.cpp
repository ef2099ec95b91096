// IfmIpCommDriver, IfmIpBaseDriver: the family "ifm-IP" (options, master
// creation, identity, discovery, locate) and the HTTP exchange that carries
// every ifm request of the family.
#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_ip.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace {

namespace codec = velmora::ifm;

bool matches_any(py::error_already_set& e, std::initializer_list<py::handle> classes) {
    for (py::handle cls : classes)
        if (e.matches(cls))
            return true;
    return false;
}

// The lock of one master, made once: of two made at the same moment the
// first stored is the one both use.
py::object master_lock(py::handle self, py::handle address) {
    py::object locks = tk::get(self, tk::name<"_masterThreadLocks">());
    if (py::object lock = tk::optional_item(locks, address))
        return lock;
    py::object fresh = tk::call_method(attr<"IoddBaseDriver">(), tk::name<"getThreadingLock">());
    PyObject* kept = PyDict_SetDefault(locks.ptr(), address.ptr(), fresh.ptr());
    if (!kept)
        throw py::error_already_set();
    return tk::borrow(kept);
}

bool flag_set(py::handle flags, py::handle address) {
    py::object flag = tk::optional_item(flags, address);
    return flag && tk::truthy(flag);
}

// A request or reply as a log line shows it: without credentials.
py::object shown(py::handle text) {
    py::object keep;
    std::string_view view = ifm::utf8(text, keep);
    if (view.find(",\"auth\":") == std::string_view::npos)
        return tk::borrow(text);
    return ifm::text_of(codec::without_auth(view));
}

void log(py::handle logger, py::handle level, py::handle format, py::handle a, py::handle b) {
    if (logger)
        tk::call_method(logger, level, format, a, b);
}

bool has_key(py::handle options, py::handle key) { return tk::contains(options, key); }

py::object int_option(py::handle options, py::handle key) {
    return tk::steal(PyNumber_Long(tk::item(options, key).ptr()));
}

}  // namespace

namespace IfmIpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    init_base<"IfmCommDriver">(self);
    return py::none();
}

}  // namespace IfmIpCommDriver

namespace IfmIpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    tk::set(self, tk::name<"_active">(), Py_False);
    for (py::handle table : {tk::name<"_eventListenerThreads">(), tk::name<"_eventListenerPorts">(),
                             tk::name<"_smobListenerPorts">(), tk::name<"_timerListenerAdrs">(),
                             tk::name<"_smobListenerDtMs">(), tk::name<"_timerListenerDtMs">()})
        tk::set(self, table, py::dict());
    init_base<"IfmBaseDriver">(self);
    py::object registry = tk::get(attr<"IoddBaseDriver">(), tk::name<"commonDrivers">());
    if (tk::truthy(tk::call_method(registry, tk::name<"checkBaseDriverActive">(),
                                   tk::get(self, tk::name<"__class__">()))))
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::str_of(driverName()), tk::name<" already active.">()}));
    for (py::handle table : {tk::name<"_hasConnErr">(), tk::name<"_masterThreadLocks">(),
                             tk::name<"_dataStreamBuffer">()})
        tk::set(self, table, py::dict());
    init_base<"IfmIpCommDriver">(self);
    py::float_ timeout(10.0);
    tk::call_method(attr<"HttpBaseDriver">(), tk::name<"__init__">(), self, driverPaths, opts,
                    portNumbering, timeout);
    tk::call_method(attr<"TcpListenerBaseDriver">(), tk::name<"__init__">(), self, driverPaths,
                    opts, portNumbering, timeout);
    tk::set(self, tk::name<"_version">(), tk::name<"1.6.13">());
    tk::set(self, tk::name<"_build">(), tk::name<"0005">());
    tk::set(self, tk::name<"_datum">(), tk::name<"2024/11/21">());
    tk::set(self, tk::name<"_lastEventCheckTime">(), py::dict());
    tk::set(self, tk::name<"_eventCheckDisabled">(), py::dict());
    tk::set(self, tk::name<"_active">(), Py_True);
    tk::set(self, tk::name<"_smobUseTimer0">(), Py_True);
    tk::set(self, tk::name<"_cbAdr">(), tk::name<"/halvex">());
    tk::set(self, tk::name<"_discoverRetries">(), tk::integer<3>());
    tk::set(self, tk::name<"_eventListenPort">(), tk::integer<8080>());
    tk::set(self, tk::name<"_maxConnections">(), tk::integer<10>());
    tk::set(self, tk::name<"_eventListenerMaxConnections">(), tk::integer<20>());
    tk::set(self, tk::name<"_smobEnabled">(), Py_True);
    tk::set(self, tk::name<"_timersEnabled">(), py::make_tuple(1, 2));
    // The registry of the push listeners changes under a lock of its own; the
    // senders each listener takes pushes from, by listen address.
    tk::set(self, tk::name<"_registryLock">(),
            tk::call_method(attr<"IoddBaseDriver">(), tk::name<"getThreadingLock">()));
    tk::set(self, tk::name<"_pushSenders">(), py::dict());
    tk::call_method(self, tk::name<"refreshOptions">(), opts);
    tk::call_method(self, tk::name<"initHttp">(), tk::get(self, tk::name<"_maxConnections">()));
    tk::call_method(registry, tk::name<"addBaseDriver">(), self);
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object opts = tk::call_method(self, tk::name<"getOptions">(), options);
    try {
        return tk::call(attr<"IfmIpMasterDriver">(), self, target, opts, connect);
    } catch (py::error_already_set& e) {
        py::object exceptions = tk::sysattr(tk::name<"urllib3">(), tk::name<"exceptions">());
        if (!matches_any(e, {tk::get(exceptions, tk::name<"RequestError">()),
                             tk::get(exceptions, tk::name<"ConnectTimeoutError">()),
                             tk::sysattr(tk::name<"socket">(), tk::name<"gaierror">()),
                             tk::pellisk<"InvalidDataException">()}))
            throw;
        ifm::raise_from(tk::pellisk<"CouldNotOpenMasterException">(), tk::str_of(e.value()), e);
    }
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock) {
    py::object sendRcv = tk::get(self, tk::name<"_sendRcv">());
    py::object tree = tk::call_method(self, tk::name<"_getTree">(), address, sendRcv, stat, Py_None,
                                      tk::integer<-1>(), noLock);
    py::object info = IfmCommDriver::_getMasterInfo(address, tree, Py_None, sendRcv, stat, noLock);
    tk::call_method(self, tk::name<"_registerMasterIp">(), address);
    return info;
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    return tk::call_method(attr<"HttpBaseDriver">(), tk::name<"discover">(), self, address, options,
                           match, tk::name<"00:02:01:">());
}

py::object discoveryBlink(py::handle self, py::handle target) {
    py::object address =
        tk::call_method(attr<"IoddBaseDriver">(), tk::name<"_targetToAddress">(), target);
    py::object stat = tk::call_method(self, tk::name<"_getStat">(), address, tk::integer<-1>());
    tk::call_method(self, tk::name<"_getTlg">(), address, tk::name<"firmware/signal">(), stat);
    return py::none();
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    // Only the keys given change anything: the host interfaces are looked up when
    // given or while none are known, the debug setting of the timers when given.
    bool interfaces = has_key(opts, tk::name<"interfaces">()) ||
                      !tk::truthy(tk::get(self, tk::name<"_addresses">()));
    bool debug = has_key(opts, tk::name<"debugEventTimer">());
    py::object debugValue = tk::get(self, tk::name<"debugEventTimer">());
    if (interfaces || debug)
        tk::call_method(interfaces ? attr<"EthBaseDriver">() : attr<"IoddBaseDriver">(),
                        tk::name<"refreshOptions">(), self, opts);
    if (!debug)
        tk::set(self, tk::name<"debugEventTimer">(), debugValue);
    py::object timeout;
    if (has_key(opts, tk::name<"httpTimeout">())) {
        if (py::object log = ifm::logger())
            tk::call_method(log, tk::name<"deprecated">(),
                            tk::name<"'httpTimeout': use 'timeout' instead.">());
        timeout = tk::item(opts, tk::name<"httpTimeout">());
    }
    if (has_key(opts, tk::name<"timeout">()))
        timeout = tk::item(opts, tk::name<"timeout">());
    if (has_key(opts, tk::name<"eventListenerPort">()))
        tk::set(self, tk::name<"_eventListenPort">(),
                int_option(opts, tk::name<"eventListenerPort">()));
    if (has_key(opts, tk::name<"maxConnections">()))
        tk::set(self, tk::name<"_maxConnections">(),
                int_option(opts, tk::name<"maxConnections">()));
    if (has_key(opts, tk::name<"eventListenerMaxConnections">()))
        tk::set(self, tk::name<"_eventListenerMaxConnections">(),
                int_option(opts, tk::name<"eventListenerMaxConnections">()));
    if (has_key(opts, tk::name<"discoverTimeout">()))
        tk::set(attr<"IfmIpBaseDriver">(), tk::name<"_discoverTimeout">(),
                tk::item(opts, tk::name<"discoverTimeout">()));
    if (has_key(opts, tk::name<"maxNumParallelDiscoveries">()))
        tk::set(self, tk::name<"_maxNumParallelDiscoveries">(),
                int_option(opts, tk::name<"maxNumParallelDiscoveries">()));
    if (has_key(opts, tk::name<"smobEnabled">()))
        tk::set(self, tk::name<"_smobEnabled">(),
                py::bool_(tk::truthy(tk::item(opts, tk::name<"smobEnabled">()))));
    if (has_key(opts, tk::name<"timersEnabled">()))
        tk::set(self, tk::name<"_timersEnabled">(),
                tk::steal(PySequence_Tuple(tk::item(opts, tk::name<"timersEnabled">()).ptr())));
    if (!timeout)
        return py::none();
    tk::set(self, tk::name<"_httpTimeout">(), timeout);
    py::object pool = tk::get(self, tk::name<"_http">());
    if (!pool.is_none()) {
        // A new pool with the new time-out; requests in flight finish on the old one.
        tk::Hold hold(tk::get(self, tk::name<"_threadLock">()));
        tk::set(self, tk::name<"_http">(), Py_None);
        tk::call_method(self, tk::name<"initHttp">(), tk::get(self, tk::name<"_maxConnections">()));
        tk::call_method(pool, tk::name<"clear">());
    }
    return py::none();
}

// ------------------------------------------------------------ the exchange

py::object _sendRcv(py::handle self, py::handle address, py::handle data, py::handle, py::handle,
                    py::handle, py::handle timeout, py::handle) {
    tk::set_item(tk::get(self, tk::name<"_lastEventCheckTime">()), address, ifm::now());
    py::object logger = ifm::logger();
    py::object lock = master_lock(self, address);
    py::object flags = tk::get(self, tk::name<"_hasConnErr">());
    py::object response;
    {
        tk::Hold hold(lock);
        log(logger, tk::name<"debugSendRecv">(), tk::name<"ifm-IP %s: send %s">(), address,
            shown(data));
        try {
            response =
                tk::call_method(self, tk::name<"postHttp">(), address, data, Py_None, timeout);
        } catch (py::error_already_set& e) {
            py::object exceptions = tk::sysattr(tk::name<"urllib3">(), tk::name<"exceptions">());
            if (matches_any(e, {tk::get(exceptions, tk::name<"MaxRetryError">()),
                                tk::get(exceptions, tk::name<"ConnectTimeoutError">())})) {
                if (!flag_set(flags, address) && logger)
                    tk::call_method(logger, tk::name<"debug">(),
                                    tk::name<"ifm-IP %s: connection error">(), address);
                tk::set_item(flags, address, Py_True);
                throw;
            }
            if (e.matches(tk::get(exceptions, tk::name<"ProtocolError">())))
                ifm::raise_from(tk::pellisk<"RequestException">(), tk::str_of(e.value()), e,
                                tk::integer<404>());
            throw;
        }
    }
    if (flag_set(flags, address) && logger)
        tk::call_method(logger, tk::name<"debug">(), tk::name<"ifm-IP %s: connection back again">(),
                        address);
    tk::set_item(flags, address, Py_False);
    py::object status = tk::get(response, tk::name<"status">());
    if (!tk::compare(status, tk::integer<200>(), Py_EQ))
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::name<"Failed to read request for ">(), tk::str_of(address),
                              tk::name<": ">(), tk::str_of(status)}));
    py::object body = tk::get(response, tk::name<"data">());
    log(logger, tk::name<"debugSendRecv">(), tk::name<"ifm-IP %s: recv %s">(), address, body);
    return body;
}

// ------------------------------------------------------------ request wrappers

py::object _getTlgValue(py::handle self, py::handle address, py::handle adr, py::handle stat,
                        py::handle data, py::handle auth, py::handle, py::handle noLock) {
    return IfmCommDriver::_getTlgValue(address, tk::get(self, tk::name<"_sendRcv">()), adr, stat,
                                       data, auth, tk::get(self, tk::name<"_cid">()), Py_None,
                                       noLock, tk::integer<0>());
}

py::object _getTlgMulti(py::handle self, py::handle address, py::handle adrs, py::handle stat,
                        py::handle auth, py::handle, py::handle base, py::handle strip,
                        py::handle noLock) {
    return IfmCommDriver::_getTlgMulti(address, tk::get(self, tk::name<"_sendRcv">()), adrs, stat,
                                       auth, tk::get(self, tk::name<"_cid">()), base, strip,
                                       Py_None, noLock);
}

py::object _getTlgData(py::handle self, py::handle address, py::handle adr, py::handle stat,
                       py::handle data, py::handle auth, py::handle, py::handle noLock) {
    return IfmCommDriver::_getTlgData(address, tk::get(self, tk::name<"_sendRcv">()), adr, stat,
                                      data, auth, tk::get(self, tk::name<"_cid">()), Py_None,
                                      noLock, tk::integer<0>());
}

py::object _setTlgValueStr(py::handle self, py::handle address, py::handle adr, py::handle stat,
                           py::handle value, py::handle auth, py::handle, py::handle duration,
                           py::handle noLock) {
    return IfmCommDriver::_setTlgValueStr(address, tk::get(self, tk::name<"_sendRcv">()), adr, stat,
                                          value, auth, tk::get(self, tk::name<"_cid">()), duration,
                                          Py_None, noLock);
}

py::object _setTlgValue(py::handle self, py::handle address, py::handle adr, py::handle stat,
                        py::handle value, py::handle auth, py::handle, py::handle duration,
                        py::handle noLock) {
    return IfmCommDriver::_setTlgValue(address, tk::get(self, tk::name<"_sendRcv">()), adr, stat,
                                       value, auth, tk::get(self, tk::name<"_cid">()), duration,
                                       Py_None, noLock, Py_False);
}

py::object _getTlg(py::handle self, py::handle address, py::handle adr, py::handle stat,
                   py::handle data, py::handle auth, py::handle, py::handle noLock) {
    return IfmCommDriver::_getTlg(address, tk::get(self, tk::name<"_sendRcv">()), adr, stat, data,
                                  auth, tk::get(self, tk::name<"_cid">()), Py_None, noLock,
                                  tk::integer<0>());
}

py::object driverName() { return text<"ifm-IP">(); }
py::object getMasterDriverType() { return attr<"IfmIpMasterDriver">(); }

}  // namespace IfmIpBaseDriver

}  // namespace velmora::vendor
