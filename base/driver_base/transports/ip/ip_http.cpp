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
    tk::raise(tk::pellisk("DriverException"), tk::name<"Internal error. Please contact support">());
}

// The lock of one master, made on the first exchange; setdefault keeps the
// first of two locks made at once by two threads.
py::object master_lock(py::handle self, py::handle address) {
    py::object locks = get(self, tk::name<"_masterThreadLocks">());
    if (py::object lock = tk::optional_item(locks, address))
        return lock;
    py::object fresh = tk::call_method(attr("IoddBaseDriver"), tk::name<"getThreadingLock">());
    return tk::call_method(locks, tk::name<"setdefault">(), address, fresh);
}

// The request of one exchange: POST with a body (or when asked for), DELETE
// when asked for, else GET; only POST and DELETE carry the authorization.
py::object request(py::handle self, py::handle location, py::handle data, py::handle auth,
                   py::handle timeout, py::handle req) {
    py::dict headers;
    headers[tk::name<"Content-Type">()] = tk::name<"application/json">();
    py::object modes = get(attr("HttpBaseDriver"), tk::name<"ReqMode">());
    bool post = tk::truthy(data) || tk::compare(req, get(modes, tk::name<"REQ_POST">()), Py_EQ);
    bool remove = !post && tk::compare(req, get(modes, tk::name<"REQ_DELETE">()), Py_EQ);
    if (!post && !remove)
        return tk::call_method(self, tk::name<"getHttp">(), location, headers, timeout);
    if (tk::truthy(auth))
        headers[tk::name<"Authorization">()] = auth;
    return tk::call_method(self, post ? tk::name<"postHttp">() : tk::name<"deleteHttp">(), location, data,
                headers, timeout);
}

}  // namespace

namespace HttpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering, py::handle timeout) {
    py::object none = py::none();
    set(self, tk::name<"_active">(), Py_False);
    set(self, tk::name<"_http">(), none);
    set(self, tk::name<"_connected">(), py::list());
    set(self, tk::name<"_hasConnErr">(), py::dict());
    set(self, tk::name<"_firstPing">(), Py_True);
    set(self, tk::name<"_version">(), none);
    set(self, tk::name<"_build">(), none);
    set(self, tk::name<"_datum">(), none);
    set(self, tk::name<"_httpTimeout">(), timeout);
    set(self, tk::name<"_maxNumParallelDiscoveries">(), tk::integer<32>());
    set(self, tk::name<"_addresses">(), py::list());
    tk::call_method(attr("IoddBaseDriver"), tk::name<"__init__">(), self, driverPaths, options, portNumbering);
    tk::call_method(attr("EthBaseDriver"), tk::name<"__init__">(), self);
    return none;
}

py::object close(py::handle self) {
    py::object pool = get(self, tk::name<"_http">());
    if (!pool.is_none())
        tk::call_method(pool, tk::name<"clear">());
    tk::call_method(attr("IoddBaseDriver"), tk::name<"close">(), self);
    return py::none();
}

py::object isConnected(py::handle self, py::handle address) {
    int r = PySequence_Contains(get(self, tk::name<"_connected">()).ptr(), address.ptr());
    if (r < 0)
        throw py::error_already_set();
    return py::bool_(r != 0);
}

py::object addConnected(py::handle self, py::handle address) {
    if (tk::truthy(isConnected(self, address)))
        internal_error();
    tk::call_method(get(self, tk::name<"_connected">()), tk::name<"append">(), address);
    return py::none();
}

py::object removeConnected(py::handle self, py::handle address) {
    if (!tk::truthy(isConnected(self, address)))
        internal_error();
    tk::call_method(get(self, tk::name<"_connected">()), tk::name<"remove">(), address);
    return py::none();
}

py::object initHttp(py::handle self, py::handle maxsize) {
    if (!get(self, tk::name<"_http">()).is_none())
        return py::none();
    py::object pool = attr("urllib3").attr("PoolManager")(
        py::arg("maxsize") = maxsize, py::arg("timeout") = get(self, tk::name<"_httpTimeout">()),
        py::arg("block") = true);
    set(self, tk::name<"_http">(), pool);
    return py::none();
}

py::object getHttp(py::handle self, py::handle addr, py::handle headers, py::handle timeout) {
    return tk::call_method(self, tk::name<"_reqHttp">(), tk::name<"GET">(), addr, py::none(), headers, timeout);
}

py::object postHttp(py::handle self, py::handle addr, py::handle body, py::handle headers,
                    py::handle timeout) {
    return tk::call_method(self, tk::name<"_reqHttp">(), tk::name<"POST">(), addr, body, headers, timeout);
}

py::object deleteHttp(py::handle self, py::handle addr, py::handle body, py::handle headers,
                      py::handle timeout) {
    return tk::call_method(self, tk::name<"_reqHttp">(), tk::name<"DELETE">(), addr, body, headers, timeout);
}

py::object _reqHttp(py::handle self, py::handle meth, py::handle addr, py::handle body,
                    py::handle headers, py::handle timeout) {
    py::object url = tk::steal(PyNumber_Add(tk::name<"http://">().ptr(), addr.ptr()));
    py::object pool = get(self, tk::name<"_http">());
    py::object req = get(pool, tk::name<"request">());
    // An explicit time-out is the whole budget: no retries on top of it.
    if (!timeout.is_none() && tk::truthy(timeout))
        return req(meth, url, py::arg("body") = body, py::arg("headers") = headers,
                   py::arg("timeout") = timeout, py::arg("retries") = false);
    return req(meth, url, py::arg("body") = body, py::arg("headers") = headers);
}

py::object _sendRcv(py::handle self, py::handle address, py::handle adr, py::handle data,
                    py::handle, py::handle auth, py::handle, py::handle timeout, py::handle,
                    py::handle req) {
    tk::set_item(get(self, tk::name<"_lastEventCheckTime">()), address, mod("time", "time")());
    py::object log = tk::api_logger_strict();
    py::object lock = master_lock(self, address);
    py::object name = driver_name(self);
    py::object location = tk::steal(PyNumber_Add(address.ptr(), adr.ptr()));
    py::object flags = get(self, tk::name<"_hasConnErr">());

    py::object response;
    {
        tk::Hold hold(lock);
        if (tk::truthy(data))
            tk::call_method(log, tk::name<"debugSendRecv">(), tk::name<"%s %s: send %s">(), name, address,
                 masked(data));
        else
            tk::call_method(log, tk::name<"debugSendRecv">(), tk::name<"%s %s: req">(), name, address);
        try {
            response = request(self, location, data, auth, timeout, req);
        } catch (py::error_already_set& e) {
            if (is_connection_error(e) && tk::truthy(tk::call_method(self, tk::name<"isConnected">(), address))) {
                if (!flag_set(flags, address))
                    tk::call_method(log, tk::name<"debug">(), tk::name<"%s %s: connection error">(), name,
                         address);
                tk::set_item(flags, address, Py_True);
            }
            throw;
        }
    }

    if (flag_set(flags, address))
        tk::call_method(log, tk::name<"debug">(), tk::name<"%s %s: connection back again">(), name, address);
    tk::set_item(flags, address, Py_False);

    py::object body = get(response, tk::name<"data">());
    if (PyBytes_Check(body.ptr()))
        body = tk::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(body.ptr()),
                                              PyBytes_GET_SIZE(body.ptr()), nullptr));
    py::object status = get(response, tk::name<"status">());
    long long code = PyLong_AsLongLong(status.ptr());
    if (code == -1 && PyErr_Occurred())
        throw py::error_already_set();
    std::string_view view;
    if (!utf8_view(body, view))
        view = {};
    if (http::accepted_reply(code, view)) {
        tk::call_method(log, tk::name<"debugSendRecv">(), tk::name<"%s %s: recv %s">(), name, address,
             masked(body));
        return body;
    }
    tk::raise(tk::pellisk("DriverException"),
              tk::concat({tk::name<"Failed to read request for ">(), tk::str_of(address), tk::name<": ">(),
                      tk::str_of(status)}));
}

}  // namespace HttpBaseDriver

}  // namespace velmora::korrin
