// IfmIpCommDriver, IfmIpBaseDriver: the family "ifm-IP" (options, master
// creation, identity, discovery, locate) and the HTTP exchange that carries
// every ifm request of the family.
#include "driver_base/master/idle_master.h"
#include "driver_base/transports/ip/http_exchange.h"
#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_ip.h"
#include "vendor_drivers/ifm/ifm_util.h"

#include <cstdint>
#include <span>

namespace velmora::vendor {

namespace {

namespace codec = velmora::ifm;
using View = std::span<const std::uint8_t>;

bool matches_any(py::error_already_set& e, std::initializer_list<py::handle> classes) {
    for (py::handle cls : classes)
        if (e.matches(cls))
            return true;
    return false;
}

// The lock of one master, made once: of two made at the same moment the
// first stored is the one both use.
py::object master_lock(py::handle self, py::handle address) {
    py::object locks = tk::get(self, "_masterThreadLocks"_n);
    if (py::object lock = tk::optional_item(locks, address))
        return lock;
    py::object fresh = tk::call_method(attr<"IoddBaseDriver">(), "getThreadingLock"_n);
    if (!PyDict_Check(locks.ptr()))
        return tk::call_method(locks, "setdefault"_n, address, fresh);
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

// The number the next request of the base driver carries in "cid", each its
// own: the one after the last (`_requestNumber`), never a client id.
std::uint64_t next_number(py::handle base) {
    std::uint64_t last = 0;
    if (py::object kept = tk::optional_attr(base, "_requestNumber"_n)) {
        last = PyLong_AsUnsignedLongLong(kept.ptr());
        if (last == static_cast<std::uint64_t>(-1) && PyErr_Occurred())
            throw py::error_already_set();
    }
    const std::uint64_t number = codec::number_after(last);
    tk::set(base, "_requestNumber"_n, tk::steal(PyLong_FromUnsignedLongLong(number)));
    return number;
}

View view_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A request text with a number of its own in "cid" (codec::own_number_field),
// which the master echoes in its reply: the reply of another request is told
// by it (a copy of an earlier reply that came in place of this one's).
struct Numbered {
    py::object text;       // what is sent: the request, or the numbered text
    std::string numbered;  // empty for a text that keeps its "cid"
    std::uint64_t number = 0;

    Numbered(py::handle base, py::handle request) : text(tk::borrow(request)) {
        if (!PyUnicode_Check(request.ptr()))
            return;
        py::object keep;
        std::string_view plain = ifm::utf8(request, keep);
        if (std::optional<codec::CidField> field = codec::own_number_field(plain)) {
            number = next_number(base);
            numbered = codec::with_number(plain, *field, number);
            text = ifm::text_of(numbered);
        }
    }

    // A reply body that echoes another request's "cid" is refused.
    void judge(py::handle address, py::handle body) const {
        if (numbered.empty() || !PyBytes_Check(body.ptr()))
            return;
        std::string_view reply(PyBytes_AS_STRING(body.ptr()),
                               static_cast<std::size_t>(PyBytes_GET_SIZE(body.ptr())));
        if (codec::answers(view_of(numbered), view_of(reply)))
            return;
        std::optional<std::string_view> adr = codec::request_adr(numbered);
        ifm::invalid_reply(address, ifm::text_of(adr.value_or(std::string_view())),
                           tk::concat({"the reply to another request (\"cid\" is not "_n,
                                       tk::str_of(py::int_(number)), ")"_n}));
    }
};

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
    tk::set(self, "_active"_n, Py_False);
    for (py::handle table :
         {"_eventListenerThreads"_n, "_eventListenerPorts"_n, "_smobListenerPorts"_n,
          "_timerListenerAdrs"_n, "_smobListenerDtMs"_n, "_timerListenerDtMs"_n})
        tk::set(self, table, py::dict());
    init_base<"IfmBaseDriver">(self);
    py::object registry = tk::get(attr<"IoddBaseDriver">(), "commonDrivers"_n);
    if (tk::truthy(
            tk::call_method(registry, "checkBaseDriverActive"_n, tk::get(self, "__class__"_n))))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(driverName()), " already active."_n}));
    for (py::handle table : {"_hasConnErr"_n, "_masterThreadLocks"_n, "_dataStreamBuffer"_n})
        tk::set(self, table, py::dict());
    init_base<"IfmIpCommDriver">(self);
    py::float_ timeout(10.0);
    tk::call_method(attr<"HttpBaseDriver">(), "__init__"_n, self, driverPaths, opts, portNumbering,
                    timeout);
    tk::call_method(attr<"TcpListenerBaseDriver">(), "__init__"_n, self, driverPaths, opts,
                    portNumbering, timeout);
    tk::set(self, "_version"_n, "1.6.13"_n);
    tk::set(self, "_build"_n, "0005"_n);
    tk::set(self, "_datum"_n, "2024/11/21"_n);
    tk::set(self, "_lastEventCheckTime"_n, py::dict());
    tk::set(self, "_eventCheckDisabled"_n, py::dict());
    tk::set(self, "_active"_n, Py_True);
    tk::set(self, "_smobUseTimer0"_n, Py_True);
    tk::set(self, "_cbAdr"_n, "/halvex"_n);
    tk::set(self, "_discoverRetries"_n, tk::integer<3>());
    tk::set(self, "_eventListenPort"_n, tk::integer<8080>());
    tk::set(self, "_maxConnections"_n, tk::integer<10>());
    tk::set(self, "_eventListenerMaxConnections"_n, tk::integer<20>());
    tk::set(self, "_smobEnabled"_n, Py_True);
    tk::set(self, "_timersEnabled"_n, py::make_tuple(1, 2));
    // The registry of the push listeners changes under a lock of its own; the
    // senders each listener takes pushes from, by listen address.
    tk::set(self, "_registryLock"_n,
            tk::call_method(attr<"IoddBaseDriver">(), "getThreadingLock"_n));
    tk::set(self, "_pushSenders"_n, py::dict());
    tk::set(self, "_requestNumber"_n, tk::integer<0>());  // none sent yet
    tk::call_method(self, "refreshOptions"_n, opts);
    tk::call_method(self, "initHttp"_n, tk::get(self, "_maxConnections"_n));
    tk::call_method(registry, "addBaseDriver"_n, self);
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address = korrin::master::target_address(target);
    py::object opts = tk::call_method(self, "getOptions"_n, options);
    return korrin::master::open_in_place(self, address, [&]() -> py::object {
        try {
            return tk::call(attr<"IfmIpMasterDriver">(), self, target, opts, connect);
        } catch (py::error_already_set& e) {
            py::object exceptions = tk::sysattr("urllib3"_n, "exceptions"_n);
            if (!matches_any(e, {tk::get(exceptions, "RequestError"_n),
                                 tk::get(exceptions, "ConnectTimeoutError"_n),
                                 tk::sysattr("socket"_n, "gaierror"_n),
                                 tk::pellisk<"InvalidDataException">()}))
                throw;
            tk::raise_from(
                tk::call(tk::pellisk<"CouldNotOpenMasterException">(), tk::str_of(e.value())),
                e.value());
        }
    });
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock) {
    py::object sendRcv = tk::get(self, "_sendRcv"_n);
    py::object tree = tk::call_method(self, "_getTree"_n, address, sendRcv, stat, Py_None,
                                      tk::integer<-1>(), noLock);
    py::object info = IfmCommDriver::_getMasterInfo(address, tree, Py_None, sendRcv, stat, noLock);
    tk::call_method(self, "_registerMasterIp"_n, address);
    return info;
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    return tk::call_method(attr<"HttpBaseDriver">(), "discover"_n, self, address, options, match,
                           "00:02:01:"_n);
}

py::object discoveryBlink(py::handle self, py::handle target) {
    py::object address = tk::call_method(attr<"IoddBaseDriver">(), "_targetToAddress"_n, target);
    py::object stat = tk::call_method(self, "_getStat"_n, address, tk::integer<-1>());
    tk::call_method(self, "_getTlg"_n, address, "firmware/signal"_n, stat);
    return py::none();
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    // Only the keys given change anything: the host interfaces are looked up when
    // given or while none are known.
    bool interfaces = has_key(opts, "interfaces"_n) || !tk::truthy(tk::get(self, "_addresses"_n));
    tk::call_method(interfaces ? attr<"EthBaseDriver">() : attr<"IoddBaseDriver">(),
                    "refreshOptions"_n, self, opts);
    py::object timeout;
    if (has_key(opts, "httpTimeout"_n)) {
        if (py::object log = ifm::logger())
            tk::call_method(log, "deprecated"_n, "'httpTimeout': use 'timeout' instead."_n);
        timeout = tk::item(opts, "httpTimeout"_n);
    }
    if (has_key(opts, "timeout"_n))
        timeout = tk::item(opts, "timeout"_n);
    if (has_key(opts, "eventListenerPort"_n))
        tk::set(self, "_eventListenPort"_n, int_option(opts, "eventListenerPort"_n));
    if (has_key(opts, "maxConnections"_n))
        tk::set(self, "_maxConnections"_n, int_option(opts, "maxConnections"_n));
    if (has_key(opts, "eventListenerMaxConnections"_n))
        tk::set(self, "_eventListenerMaxConnections"_n,
                int_option(opts, "eventListenerMaxConnections"_n));
    if (has_key(opts, "discoverTimeout"_n))
        tk::set(attr<"IfmIpBaseDriver">(), "_discoverTimeout"_n,
                tk::item(opts, "discoverTimeout"_n));
    if (has_key(opts, "maxNumParallelDiscoveries"_n))
        tk::set(self, "_maxNumParallelDiscoveries"_n,
                int_option(opts, "maxNumParallelDiscoveries"_n));
    if (has_key(opts, "smobEnabled"_n))
        tk::set(self, "_smobEnabled"_n, py::bool_(tk::truthy(tk::item(opts, "smobEnabled"_n))));
    if (has_key(opts, "timersEnabled"_n))
        tk::set(self, "_timersEnabled"_n,
                tk::steal(PySequence_Tuple(tk::item(opts, "timersEnabled"_n).ptr())));
    if (!timeout)
        return py::none();
    tk::set(self, "_httpTimeout"_n, timeout);
    py::object pool = tk::get(self, "_http"_n);
    if (!pool.is_none()) {
        // A new pool with the new time-out; requests in flight finish on the old one.
        tk::Hold hold(tk::get(self, "_threadLock"_n));
        tk::set(self, "_http"_n, Py_None);
        tk::call_method(self, "initHttp"_n, tk::get(self, "_maxConnections"_n));
        tk::call_method(pool, "clear"_n);
    }
    return py::none();
}

// ------------------------------------------------------------ the exchange

py::object _sendRcv(py::handle self, py::handle address, py::handle data, py::handle, py::handle,
                    py::handle, py::handle timeout, py::handle) {
    // The reply is judged here (status, the request's number) and by the
    // caller: one exchange.
    const Numbered request(self, data);
    return korrin::ip::judged([&]() -> py::object {
        tk::set_item(tk::get(self, "_lastEventCheckTime"_n), address, ifm::now());
        py::object logger = ifm::logger();
        py::object lock = master_lock(self, address);
        py::object flags = tk::get(self, "_hasConnErr"_n);
        py::object response;
        {
            tk::Hold hold(lock);
            log(logger, "debugSendRecv"_n, "ifm-IP %s: send %s"_n, address, shown(request.text));
            try {
                response =
                    tk::call_method(self, "postHttp"_n, address, request.text, Py_None, timeout);
            } catch (py::error_already_set& e) {
                py::object exceptions = tk::sysattr("urllib3"_n, "exceptions"_n);
                if (matches_any(e, {tk::get(exceptions, "MaxRetryError"_n),
                                    tk::get(exceptions, "ConnectTimeoutError"_n)})) {
                    if (!flag_set(flags, address) && logger)
                        tk::call_method(logger, "debug"_n, "ifm-IP %s: connection error"_n,
                                        address);
                    tk::set_item(flags, address, Py_True);
                    throw;
                }
                if (e.matches(tk::get(exceptions, "ProtocolError"_n)))
                    tk::raise_from(tk::call(tk::pellisk<"RequestException">(),
                                            tk::str_of(e.value()), tk::integer<404>()),
                                   e.value());
                throw;
            }
        }
        if (flag_set(flags, address) && logger)
            tk::call_method(logger, "debug"_n, "ifm-IP %s: connection back again"_n, address);
        tk::set_item(flags, address, Py_False);
        py::object status = tk::get(response, "status"_n);
        // 201 to 204: no reply of an ifm request
        if (!tk::compare(status, tk::integer<200>(), Py_EQ))
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Failed to read request for "_n, tk::str_of(address), ": "_n,
                            tk::str_of(status)}));
        py::object body = tk::get(response, "data"_n);
        log(logger, "debugSendRecv"_n, "ifm-IP %s: recv %s"_n, address, body);
        request.judge(address, body);
        return body;
    });
}

// ------------------------------------------------------------ request wrappers

py::object _getTlgValue(py::handle self, py::handle address, py::handle adr, py::handle stat,
                        py::handle data, py::handle auth, py::handle, py::handle noLock) {
    return IfmCommDriver::_getTlgValue(address, tk::get(self, "_sendRcv"_n), adr, stat, data, auth,
                                       tk::get(self, "_cid"_n), Py_None, noLock, tk::integer<0>());
}

py::object _getTlgMulti(py::handle self, py::handle address, py::handle adrs, py::handle stat,
                        py::handle auth, py::handle, py::handle base, py::handle strip,
                        py::handle noLock) {
    return IfmCommDriver::_getTlgMulti(address, tk::get(self, "_sendRcv"_n), adrs, stat, auth,
                                       tk::get(self, "_cid"_n), base, strip, Py_None, noLock);
}

py::object _getTlgData(py::handle self, py::handle address, py::handle adr, py::handle stat,
                       py::handle data, py::handle auth, py::handle, py::handle noLock) {
    return IfmCommDriver::_getTlgData(address, tk::get(self, "_sendRcv"_n), adr, stat, data, auth,
                                      tk::get(self, "_cid"_n), Py_None, noLock, tk::integer<0>());
}

py::object _setTlgValueStr(py::handle self, py::handle address, py::handle adr, py::handle stat,
                           py::handle value, py::handle auth, py::handle, py::handle duration,
                           py::handle noLock) {
    return IfmCommDriver::_setTlgValueStr(address, tk::get(self, "_sendRcv"_n), adr, stat, value,
                                          auth, tk::get(self, "_cid"_n), duration, Py_None, noLock);
}

py::object _setTlgValue(py::handle self, py::handle address, py::handle adr, py::handle stat,
                        py::handle value, py::handle auth, py::handle, py::handle duration,
                        py::handle noLock) {
    return IfmCommDriver::_setTlgValue(address, tk::get(self, "_sendRcv"_n), adr, stat, value, auth,
                                       tk::get(self, "_cid"_n), duration, Py_None, noLock,
                                       Py_False);
}

py::object _getTlg(py::handle self, py::handle address, py::handle adr, py::handle stat,
                   py::handle data, py::handle auth, py::handle, py::handle noLock) {
    return IfmCommDriver::_getTlg(address, tk::get(self, "_sendRcv"_n), adr, stat, data, auth,
                                  tk::get(self, "_cid"_n), Py_None, noLock, tk::integer<0>());
}

py::object driverName() { return text<"ifm-IP">(); }
py::object getMasterDriverType() { return attr<"IfmIpMasterDriver">(); }

}  // namespace IfmIpBaseDriver

}  // namespace velmora::vendor
