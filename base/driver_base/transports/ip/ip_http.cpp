// HttpBaseDriver: the connection pool, the request verbs and the JSON
// exchange with one master under that master's lock.
#include "driver_base/transports/ip/ip.h"

#include "driver_base/transports/ip/codec/http_text.h"
#include "driver_base/transports/ip/ip_util.h"

namespace velmora::korrin {

using namespace ip;

namespace {

// The transport errors after which a master counts as unreachable.
bool is_connection_error(py::error_already_set& e) {
    for (const char* name : {"MaxRetryError", "ConnectTimeoutError", "ReadTimeoutError"})
        if (e.matches(urllib3_error(name)))
            return true;
    return false;
}

[[noreturn]] void internal_error() {
    tk::raise(tk::pellisk("DriverException"), "Internal error. Please contact support"_n);
}

// The lock of one master, made on the first exchange; setdefault keeps the
// first of two locks made at once by two threads.
py::object master_lock(py::handle self, py::handle address) {
    py::object locks = get(self, "_masterThreadLocks"_n);
    if (py::object lock = tk::optional_item(locks, address))
        return lock;
    py::object fresh = tk::call_method(attr("IoddBaseDriver"), "getThreadingLock"_n);
    return tk::call_method(locks, "setdefault"_n, address, fresh);
}

// The request of one exchange: POST with a body (or when asked for), DELETE
// when asked for, else GET; only POST and DELETE carry the authorization.
py::object request(py::handle self, py::handle location, py::handle data, py::handle auth,
                   py::handle timeout, py::handle req) {
    py::dict headers;
    headers["Content-Type"_n] = "application/json"_n;
    py::object modes = get(attr("HttpBaseDriver"), "ReqMode"_n);
    bool post = tk::truthy(data) || tk::compare(req, get(modes, "REQ_POST"_n), Py_EQ);
    bool remove = !post && tk::compare(req, get(modes, "REQ_DELETE"_n), Py_EQ);
    if (!post && !remove)
        return tk::call_method(self, "getHttp"_n, location, headers, timeout);
    if (tk::truthy(auth))
        headers["Authorization"_n] = auth;
    return tk::call_method(self, post ? "postHttp"_n : "deleteHttp"_n, location, data, headers,
                           timeout);
}

}  // namespace

namespace HttpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering, py::handle timeout) {
    py::object none = py::none();
    set(self, "_active"_n, Py_False);
    set(self, "_http"_n, none);
    set(self, "_connected"_n, py::list());
    set(self, "_hasConnErr"_n, py::dict());
    set(self, "_firstPing"_n, Py_True);
    set(self, "_version"_n, none);
    set(self, "_build"_n, none);
    set(self, "_datum"_n, none);
    set(self, "_httpTimeout"_n, timeout);
    set(self, "_maxNumParallelDiscoveries"_n, tk::integer<32>());
    set(self, "_addresses"_n, py::list());
    tk::call_method(attr("IoddBaseDriver"), "__init__"_n, self, driverPaths, options,
                    portNumbering);
    tk::call_method(attr("EthBaseDriver"), "__init__"_n, self);
    return none;
}

py::object close(py::handle self) {
    py::object pool = get(self, "_http"_n);
    if (!pool.is_none())
        tk::call_method(pool, "clear"_n);
    tk::call_method(attr("IoddBaseDriver"), "close"_n, self);
    return py::none();
}

py::object isConnected(py::handle self, py::handle address) {
    int r = PySequence_Contains(get(self, "_connected"_n).ptr(), address.ptr());
    if (r < 0)
        throw py::error_already_set();
    return py::bool_(r != 0);
}

py::object addConnected(py::handle self, py::handle address) {
    if (tk::truthy(isConnected(self, address)))
        internal_error();
    tk::call_method(get(self, "_connected"_n), "append"_n, address);
    return py::none();
}

py::object removeConnected(py::handle self, py::handle address) {
    if (!tk::truthy(isConnected(self, address)))
        internal_error();
    tk::call_method(get(self, "_connected"_n), "remove"_n, address);
    return py::none();
}

py::object initHttp(py::handle self, py::handle maxsize) {
    if (!get(self, "_http"_n).is_none())
        return py::none();
    py::object pool = attr("urllib3").attr("PoolManager")(
        py::arg("maxsize") = maxsize, py::arg("timeout") = get(self, "_httpTimeout"_n),
        py::arg("block") = true);
    set(self, "_http"_n, pool);
    return py::none();
}

py::object getHttp(py::handle self, py::handle addr, py::handle headers, py::handle timeout) {
    return tk::call_method(self, "_reqHttp"_n, "GET"_n, addr, py::none(), headers, timeout);
}

py::object postHttp(py::handle self, py::handle addr, py::handle body, py::handle headers,
                    py::handle timeout) {
    return tk::call_method(self, "_reqHttp"_n, "POST"_n, addr, body, headers, timeout);
}

py::object deleteHttp(py::handle self, py::handle addr, py::handle body, py::handle headers,
                      py::handle timeout) {
    return tk::call_method(self, "_reqHttp"_n, "DELETE"_n, addr, body, headers, timeout);
}

py::object _reqHttp(py::handle self, py::handle meth, py::handle addr, py::handle body,
                    py::handle headers, py::handle timeout) {
    py::object url = tk::steal(PyNumber_Add("http://"_n.ptr(), addr.ptr()));
    py::object pool = get(self, "_http"_n);
    py::object req = get(pool, "request"_n);
    // An explicit time-out is the whole budget: no retries on top of it.
    if (!timeout.is_none() && tk::truthy(timeout))
        return req(meth, url, py::arg("body") = body, py::arg("headers") = headers,
                   py::arg("timeout") = timeout, py::arg("retries") = false);
    return req(meth, url, py::arg("body") = body, py::arg("headers") = headers);
}

py::object _sendRcv(py::handle self, py::handle address, py::handle adr, py::handle data,
                    py::handle, py::handle auth, py::handle, py::handle timeout, py::handle,
                    py::handle req) {
    tk::set_item(get(self, "_lastEventCheckTime"_n), address, mod("time", "time")());
    py::object log = tk::api_logger_strict();
    py::object lock = master_lock(self, address);
    py::object name = driver_name(self);
    py::object location = tk::steal(PyNumber_Add(address.ptr(), adr.ptr()));
    py::object flags = get(self, "_hasConnErr"_n);

    py::object response;
    {
        tk::Hold hold(lock);
        if (tk::truthy(data))
            tk::call_method(log, "debugSendRecv"_n, "%s %s: send %s"_n, name, address,
                            masked(data));
        else
            tk::call_method(log, "debugSendRecv"_n, "%s %s: req"_n, name, address);
        try {
            response = request(self, location, data, auth, timeout, req);
        } catch (py::error_already_set& e) {
            if (is_connection_error(e) &&
                tk::truthy(tk::call_method(self, "isConnected"_n, address))) {
                if (!flag_set(flags, address))
                    tk::call_method(log, "debug"_n, "%s %s: connection error"_n, name, address);
                tk::set_item(flags, address, Py_True);
            }
            throw;
        }
    }

    if (flag_set(flags, address))
        tk::call_method(log, "debug"_n, "%s %s: connection back again"_n, name, address);
    tk::set_item(flags, address, Py_False);

    py::object body = get(response, "data"_n);
    if (PyBytes_Check(body.ptr()))
        body = tk::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(body.ptr()),
                                              PyBytes_GET_SIZE(body.ptr()), nullptr));
    py::object status = get(response, "status"_n);
    long long code = PyLong_AsLongLong(status.ptr());
    if (code == -1 && PyErr_Occurred())
        throw py::error_already_set();
    std::string_view view;
    if (!utf8_view(body, view))
        view = {};
    if (velmora::ip::accepted_reply(code, view)) {
        tk::call_method(log, "debugSendRecv"_n, "%s %s: recv %s"_n, name, address, masked(body));
        return body;
    }
    tk::raise(tk::pellisk("DriverException"),
              tk::concat({"Failed to read request for "_n, tk::str_of(address), ": "_n,
                          tk::str_of(status)}));
}

}  // namespace HttpBaseDriver

}  // namespace velmora::korrin
