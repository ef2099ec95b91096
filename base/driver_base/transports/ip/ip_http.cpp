// HttpBaseDriver: the connection pool, the request verbs and the JSON
// exchange with one master under that master's lock.
//
// Every request has one deadline, the request's time-out for the whole
// exchange (urllib3's total time-out), and no hidden retry: a failed
// connection gives up at once (urllib3's retry-exhausted error), a time-out
// or a connection broken while the answer is awaited reaches the caller as
// urllib3 raises it. The exchanges under way with a master are known by the
// master's address, so that a disconnect can cut them off (_abortExchanges):
// they get a moment to end, then the sockets of the master's connections are
// shut down and the exchanges end with ConnectionAbortedError. While another
// thread tears the family or the master down (a close, a disconnect:
// tk::Teardown), a request ends so at once; the last requests of a close
// (this thread's) get that moment, then end so too. A connection whose
// exchange failed after its request went out is never used again: nothing on
// it tells a late or doubled reply from the next request's. That includes a
// reply the family refuses: the family judges a reply inside its exchange
// scope (http_exchange.h), and the connection stays marked as judged until
// then.
//
// urllib3 names used beyond its public API, checked with urllib3 2.0.7 and
// 2.8.1 (pyproject.toml admits 2.0.7 up to 3): HTTPConnectionPool._new_conn,
// overridden to keep each pool's connections for the cut-off of a
// disconnect; a connection's socket `sock` (of http.client), shut down by the
// cut-off, closed by a refusal; PoolManager.pool_classes_by_scheme, assigned
// so that the manager makes pools of the class below; and PoolManager.pools,
// whose pools the close iterates to close them and _dropPool takes out of it
// (its keys(), items and del) to close one.
#include "driver_base/framework/base_driver.h"
#include "driver_base/transports/ip/ip.h"

#include "driver_base/transports/ip/codec/http_text.h"
#include "driver_base/transports/ip/http_exchange.h"
#include "driver_base/transports/ip/ip_util.h"
#include "toolkit/blocking.h"

#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace velmora::korrin {

using namespace ip;

namespace {

constexpr double kAbortGrace = 0.2;   // an exchange under way gets this long to end
// A last request of the closing thread gets this long: a busy master that answers
// within it is never cut, and a silent one costs it once (it is sent nothing more).
constexpr double kLastGrace = 0.5;
constexpr double kAbortLimit = 1.0;   // then its connections are shut down for this long
constexpr double kAbortStep = 0.005;  // between two looks at the exchange

PyObject* g_exchange_pool = nullptr;        // the pool class, made at module load
PyObject* g_exchange_connection = nullptr;  // its connection class

// A pause in real time, GIL released (an event nobody sets): the time the
// exchange has to end, not a time the tests fake.
void pause(double secs) {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> never;
    py::handle event =
        never.call_once_and_store_result([] { return mod("threading", "Event")(); }).get_stored();
    tk::call_method(event, "wait"_n, py::float_(secs));
}

// The master of a location "address/path": the text before the first "/".
py::object master_address(py::handle location) {
    if (!PyUnicode_Check(location.ptr()))
        return tk::borrow(location);
    Py_ssize_t at =
        PyUnicode_FindChar(location.ptr(), '/', 0, PyUnicode_GET_LENGTH(location.ptr()), 1);
    if (at == -2)
        throw py::error_already_set();
    if (at < 0)
        return tk::borrow(location);
    return tk::steal(PyUnicode_Substring(location.ptr(), 0, at));
}

// The exchanges under way with each master, by address: a list of [location,
// body, aborted, pool: the pool its request went out on, none until then],
// one per exchange (the caller's, the event timer's, the stream timer's may
// wait at once); none for a driver made without HttpBaseDriver.__init__.
py::object exchanges(py::handle self) { return tk::optional_attr(self, "_exchanges"_n); }

// The record of the request under way on this thread, where the pool that
// takes the request writes itself (ExchangePool.urlopen).
py::handle request_key() { return "velmora.httpRequest"_n; }

bool under_way(py::handle table, py::handle address, py::handle record) {
    py::object now = tk::optional_item(table, address);
    if (!now || !PyList_Check(now.ptr()))
        return false;
    for (Py_ssize_t i = 0, n = PyList_GET_SIZE(now.ptr()); i < n; ++i)
        if (PyList_GET_ITEM(now.ptr(), i) == record.ptr())
            return true;
    return false;
}

// The exchange `record` with `address` begins, and ends.
void exchange_begins(py::handle table, py::handle address, py::handle record) {
    py::object list = tk::optional_item(table, address);
    if (!list || !PyList_Check(list.ptr())) {
        list = py::list();
        tk::set_item(table, address, list);
    }
    if (PyList_Append(list.ptr(), record.ptr()) < 0)
        throw py::error_already_set();
}

void exchange_ends(py::handle table, py::handle address, py::handle record) {
    py::object list = tk::optional_item(table, address);
    if (!list || !PyList_Check(list.ptr()))
        return;
    for (Py_ssize_t i = 0, n = PyList_GET_SIZE(list.ptr()); i < n; ++i)
        if (PyList_GET_ITEM(list.ptr(), i) == record.ptr()) {
            if (PySequence_DelItem(list.ptr(), i) < 0)
                throw py::error_already_set();
            break;
        }
    if (PyList_GET_SIZE(list.ptr()) == 0)
        tk::steal(PyObject_CallMethodOneArg(table.ptr(), "pop"_n.ptr(), address.ptr()));
}

bool mentions(py::handle record, py::handle part) {
    for (Py_ssize_t i : {0, 1}) {
        py::object text = tk::item(record, i);
        if (PyUnicode_Check(text.ptr()) && tk::contains(text, part))
            return true;
    }
    return false;
}

// The exchanges under way with `address` now (those naming `part` in their
// location or body, when given).
void under_way_with(py::handle table, py::handle address, py::handle part,
                    std::vector<std::pair<py::object, py::object>>& out) {
    py::object list = tk::optional_item(table, address);
    if (!list || !PyList_Check(list.ptr()))
        return;
    for (py::handle record : tk::steal(PySequence_List(list.ptr())))
        if (part.is_none() || mentions(record, part))
            out.emplace_back(tk::borrow(address), tk::borrow(record));
}

// Shuts down the sockets of the connections of the pool that serves the
// exchange while it is under way: a recv waiting for the answer ends at once.
// The pool is the one the exchange's request went out on (the record's, set
// by ExchangePool.urlopen), whichever pool the manager holds for the master
// now (a pool rebuilt by an options change).
void cut_off(py::handle table, py::handle address, py::handle record) {
    py::object pool = tk::item(record, 3);
    if (pool.is_none())
        return;  // not sent yet, or a stand-in pool
    py::object conns = tk::optional_attr(pool, "_exchangeConnections"_n);
    if (!conns)
        return;
    for (py::handle conn : tk::steal(PySequence_List(conns.ptr()))) {
        if (!under_way(table, address, record))
            return;
        py::object sock = tk::optional_attr(conn, "sock"_n);
        if (sock && !sock.is_none())
            tk::quietly([&] { tk::call_method(sock, "shutdown"_n, tk::integer<SHUT_RDWR>()); });
    }
}

// The exchanges under way `cut` (address, record) cut off together: they get
// a moment to end, then the sockets of their masters' connections are shut
// down until each has ended (ConnectionAbortedError for its caller).
void cut_exchanges(py::handle table, std::vector<std::pair<py::object, py::object>> cut) {
    auto pending = [&] {
        std::erase_if(cut, [&](const auto& e) { return !under_way(table, e.first, e.second); });
        return !cut.empty();
    };
    tk::Deadline grace(kAbortGrace);
    while (pending() && !grace.passed())
        pause(kAbortStep);
    if (cut.empty())
        return;
    for (const auto& e : cut)
        tk::set_item(e.second, tk::integer<2>(), Py_True);
    tk::Deadline limit(kAbortLimit);
    while (pending() && !limit.passed()) {
        for (const auto& e : cut)
            cut_off(table, e.first, e.second);
        pause(kAbortStep);
    }
}

// Every exchange under way now, cut off.
void cut_all(py::handle self) {
    py::object table = exchanges(self);
    if (!table)
        return;
    std::vector<std::pair<py::object, py::object>> cut;
    for (py::handle address : tk::steal(PySequence_List(table.ptr())))
        under_way_with(table, address, py::none(), cut);
    if (!cut.empty())
        cut_exchanges(table, std::move(cut));
}

// Lets go of the locals of a finished frame and of the finished frames that
// called it, up to the first one still running (which refuses).
void clear_finished(py::object frame) {
    while (frame && !frame.is_none()) {
        bool cleared = false;
        tk::quietly([&] {
            tk::call_method(frame, "clear"_n);
            cleared = true;
        });
        if (!cleared)
            return;
        frame = get(frame, "f_back"_n);
    }
}

// The frames of a failed request (the pool and the response that was being
// read among their locals) would keep its connection's socket open until the
// next garbage collection when the error ends up in a reference cycle; their
// locals are let go now, so the socket closes with the request.
void release_frames(py::error_already_set& e) {
    py::object exc = tk::borrow(e.value());
    for (int depth = 0; depth < 8 && exc && !exc.is_none(); ++depth) {
        for (py::object tb = tk::optional_attr(exc, "__traceback__"_n); tb && !tb.is_none();
             tb = get(tb, "tb_next"_n))
            clear_finished(get(tb, "tb_frame"_n));
        py::object next = get(exc, "__cause__"_n);
        exc = next.is_none() ? get(exc, "__context__"_n) : next;
    }
}

[[noreturn]] void aborted_from(py::error_already_set& cause) {
    try {
        tk::raise_aborted();
    } catch (py::error_already_set& e) {
        PyException_SetCause(e.value().ptr(), cause.value().inc_ref().ptr());
        throw;
    }
}

// Whether a request failed without any answer of its master: its time ran out
// (reading the answer, or opening the connection).
bool unanswered(py::error_already_set& e) {
    if (e.matches(urllib3_error("TimeoutError")))
        return true;
    if (!e.matches(urllib3_error("MaxRetryError")))
        return false;
    py::object reason = tk::optional_attr(e.value(), "reason"_n);
    return reason && tk::is_instance(reason, urllib3_error("TimeoutError"));
}

// The transport errors after which a master counts as unreachable.
bool is_connection_error(py::error_already_set& e) {
    for (const char* name : {"MaxRetryError", "ConnectTimeoutError", "ReadTimeoutError"})
        if (e.matches(urllib3_error(name)))
            return true;
    return false;
}

// Whether a reply body is the API's error object: a JSON object with a true
// "code" and its message ("message" as published, or "text").
bool error_object(py::handle body) {
    py::object reply;
    try {
        reply = mod("json", "loads")(body);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_ValueError) || e.matches(PyExc_RecursionError))
            return false;
        throw;
    }
    if (!PyDict_Check(reply.ptr()))
        return false;
    py::object code = tk::optional_item(reply, "code"_n);
    return code && tk::truthy(code) &&
           (tk::contains(reply, "message"_n) || tk::contains(reply, "text"_n));
}

// The body of a response read now, before the request returns. Its
// connection, which urllib3 puts back into the pool as the read ends, stays
// marked as judged (the socket the reply came on) until the exchange scope of
// this thread has judged the reply (http_exchange.h): a request of another
// thread that takes it meanwhile finds it not connected and opens it anew. A
// status outside 200 to 204 is no answer of success: its socket is closed at
// once. A stand-in pool's response, without a connection, is only
// read.
void read_reply(py::handle response) {
    py::object conn = tk::optional_attr(response, "connection"_n);
    py::object sock = conn && !conn.is_none() ? tk::optional_attr(conn, "sock"_n) : py::object();
    const bool kept = sock && !sock.is_none();
    if (kept && tk::is_instance(conn, g_exchange_connection))
        set(conn, judged_name(), sock);
    try {
        get(response, "data"_n);
        if (py::object release = tk::optional_attr(response, "release_conn"_n))
            release();  // already back in the pool once the whole body is read
    } catch (...) {
        tk::pass_forced_unwind();
        if (kept)
            settle(conn, sock, true);
        throw;
    }
    if (!kept)
        return;
    py::object status = tk::optional_attr(response, "status"_n);
    long long code = status && PyLong_Check(status.ptr()) ? PyLong_AsLongLong(status.ptr()) : 0;
    if (code == -1 && PyErr_Occurred())
        PyErr_Clear();
    record_reply(conn, sock, !velmora::ip::success_status(code));
}

// Whether a master of `address` is open on this driver: the registry's
// connected master there is one of its own and still connected.
bool master_open(py::handle self, py::handle address) {
    py::object registry = get(attr("IoddBaseDriver"), "commonDrivers"_n);
    if (!tk::truthy(tk::call_method(registry, "checkActiveMasterDriver"_n, address)))
        return false;
    py::object master = tk::call_method(registry, "getActiveMasterDriver"_n, address);
    py::object base = tk::optional_attr(master, "baseDrv"_n);
    return base && base.ptr() == self.ptr() && tk::truthy(tk::call_method(master, "connected"_n));
}

// The host and port the manager's pools of a master are made for, from its
// address ("host" or "host:port"); false for an address no URL can name.
bool pool_host(py::handle address, py::object& host, py::object& port) {
    py::object where;
    try {
        where = get(get(attr("urllib3"), "util"_n),
                    "parse_url"_n)(tk::steal(PyNumber_Add("http://"_n.ptr(), address.ptr())));
    } catch (py::error_already_set& e) {
        if (e.matches(urllib3_error("LocationValueError")))
            return false;
        throw;
    }
    host = get(where, "host"_n);
    port = get(where, "port"_n);
    if (port.is_none())
        port = tk::borrow(tk::integer<80>());
    // A pool keeps an IPv6 host without its brackets.
    if (PyUnicode_Check(host.ptr()) && tk::truthy(tk::call_method(host, "startswith"_n, "["_n)))
        host = tk::call_method(host, "strip"_n, "[]"_n);
    return !host.is_none();
}

[[noreturn]] void internal_error() {
    tk::raise_pellisk<"DriverException">("Internal error. Please contact support"_n);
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
    set(self, "_exchanges"_n, py::dict());
    tk::call_method(attr("IoddBaseDriver"), "__init__"_n, self, driverPaths, options,
                    portNumbering);
    tk::call_method(attr("EthBaseDriver"), "__init__"_n, self);
    return none;
}

py::object close(py::handle self) {
    // The exchanges waiting for an answer are cut off first, so that the
    // removal of the family (a stream's stop, a disconnect) waits for none of
    // them; the masters' last requests still go out before the pools close,
    // each cut off in its turn once it has had the cut's grace.
    close_base(
        self, [&] { cut_all(self); },
        [&] {
            tk::Steps steps;
            // Requests still waiting for an answer are cut off, so that no
            // thread waits on a connection of a closed driver (at the exit,
            // none is left blocked while the interpreter ends).
            steps.run([&] { cut_all(self); });
            py::object pool = get(self, "_http"_n);
            if (pool.is_none())
                return steps.rethrow();
            // The manager lets go of its pools without closing them: their
            // idle connections would stay open while anything (the error of a
            // request, which names its pool) keeps a pool alive.
            if (py::object pools = tk::optional_attr(pool, "pools"_n))
                for (py::handle key :
                     tk::steal(PySequence_List(tk::call_method(pools, "keys"_n).ptr())))
                    steps.run([&] {
                        if (py::object one = tk::optional_item(pools, key))
                            tk::call_method(one, "close"_n);
                    });
            steps.run([&] { tk::call_method(pool, "clear"_n); });
            steps.rethrow();
        });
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
    py::object urllib3 = attr("urllib3");
    // The pool's time-out is the deadline of a whole exchange; a connection
    // that fails is not tried again (the retry-exhausted error at once), a
    // request whose answer fails or times out is never sent twice.
    py::object timeout = get(urllib3, "Timeout"_n)(py::arg("total") = get(self, "_httpTimeout"_n));
    py::object retries = get(urllib3, "Retry"_n)(py::arg("total") = 3, py::arg("connect") = 0,
                                                 py::arg("read") = false, py::arg("other") = 0);
    // One pool per master for the life of the manager, however many masters
    // there are: a pool the manager dropped to make room would close the
    // connections of an open master and open new ones for its next request.
    py::object pool = get(urllib3, "PoolManager"_n)(
        py::arg("num_pools") = py::int_(PY_SSIZE_T_MAX), py::arg("maxsize") = maxsize,
        py::arg("timeout") = timeout, py::arg("block") = true, py::arg("retries") = retries);
    py::dict classes;
    classes["http"_n] = py::handle(g_exchange_pool);
    classes["https"_n] = get(urllib3, "HTTPSConnectionPool"_n);
    set(pool, "pool_classes_by_scheme"_n, classes);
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
    py::object address = master_address(addr);
    // Another thread tears the family or this master down (a close, a
    // disconnect): a request of this thread (a timer's) ends at once, as one
    // cut off would.
    if (tk::torn_down(self, address))
        tk::raise_aborted();
    // A master that answered none of this thread's last requests is sent
    // nothing more by its teardown.
    if (tk::found_silent(self, address))
        tk::refuse_silent(
            self, address,
            tk::concat({tk::str_of(driver_name(self)), " "_n, tk::str_of(meth), " "_n, url}));
    // This thread closes the family: its last requests (an unsubscription)
    // get the close's grace, then are cut as those under way were.
    const bool closing = tk::tearing_down(self);
    py::object budget = tk::borrow(timeout);
    if (closing) {
        py::object given = !timeout.is_none() && tk::truthy(timeout) ? tk::borrow(timeout)
                                                                     : get(self, "_httpTimeout"_n);
        double secs = PyFloat_AsDouble(given.ptr());
        if (secs == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
        budget = py::float_(std::min(secs, kLastGrace));
    }
    py::object pool = get(self, "_http"_n);
    py::object req = get(pool, "request"_n);
    py::object table = exchanges(self);
    py::list record;
    if (table) {
        record.append(addr);
        record.append(body);
        record.append(py::bool_(false));
        record.append(py::none());
        exchange_begins(table, address, record);
    }
    std::optional<tk::ThreadMark> on_thread;
    if (table)
        on_thread.emplace(request_key(), record);
    auto done = [&] {
        if (table)
            tk::quietly([&] { exchange_ends(table, address, record); });
    };
    try {
        // The body is read below, its connection marked as judged meanwhile.
        py::handle no = Py_False;
        py::object response;
        // An explicit time-out is the whole budget of this one request: no retries.
        if (!budget.is_none() && tk::truthy(budget))
            response = tk::call_kw<"body", "headers", "timeout", "retries", "preload_content",
                                   "release_conn">(
                req, {meth, url},
                {body, headers, get(attr("urllib3"), "Timeout"_n)(py::arg("total") = budget), no,
                 no, no});
        else
            response = tk::call_kw<"body", "headers", "preload_content", "release_conn">(
                req, {meth, url}, {body, headers, no, no});
        read_reply(response);
        done();
        return response;
    } catch (py::error_already_set& e) {
        done();
        if (e.matches(urllib3_error("HTTPError")))
            release_frames(e);
        const bool cut = table && tk::truthy(tk::item(record, 2));
        // No answer at all within the request's time: the master is silent for the
        // rest of this thread's teardown (nothing noted outside one).
        const bool silent = !cut && unanswered(e);
        if (cut || (closing && e.matches(urllib3_error("TimeoutError")))) {
            try {
                aborted_from(e);
            } catch (py::error_already_set& aborted) {
                if (silent)
                    tk::note_silent(self, address, aborted.value());
                throw;
            }
        }
        if (silent)
            tk::note_silent(self, address, e.value());
        throw;
    }
}

py::object _abortExchanges(py::handle self, py::handle address, py::handle part) {
    py::object table = exchanges(self);
    if (!table)
        return py::none();
    std::vector<std::pair<py::object, py::object>> cut;
    under_way_with(table, address, part, cut);
    if (!cut.empty())
        cut_exchanges(table, std::move(cut));
    return py::none();
}

py::object _dropPool(py::handle self, py::handle address) {
    py::object manager = get(self, "_http"_n);
    py::object pools = manager.is_none() ? py::object() : tk::optional_attr(manager, "pools"_n);
    if (!pools)
        return py::none();  // no manager yet, or a stand-in without pools
    py::object keys = tk::steal(PySequence_List(tk::call_method(pools, "keys"_n).ptr()));
    if (PyList_GET_SIZE(keys.ptr()) == 0)
        return py::none();
    // A request under way (of another thread) still uses the pool.
    if (py::object table = exchanges(self))
        if (py::object now = tk::optional_item(table, address); now && tk::truthy(now))
            return py::none();
    if (master_open(self, address))
        return py::none();
    py::object host, port;
    if (!pool_host(address, host, port))
        return py::none();
    // Out of the manager first, so that no request takes it any more; the
    // manager lets go of a pool without closing it.
    tk::Steps steps;
    for (py::handle key : keys) {
        py::object pool = tk::optional_item(pools, key);
        if (!pool || !tk::compare(get(pool, "host"_n), host, Py_EQ) ||
            !tk::compare(get(pool, "port"_n), port, Py_EQ))
            continue;
        steps.run([&] {
            if (PyObject_DelItem(pools.ptr(), key.ptr()) < 0) {
                if (!PyErr_ExceptionMatches(PyExc_KeyError))
                    throw py::error_already_set();
                PyErr_Clear();  // another thread dropped it meanwhile
            }
            tk::call_method(pool, "close"_n);
        });
    }
    steps.rethrow();
    return py::none();
}

py::object _sendRcv(py::handle self, py::handle address, py::handle adr, py::handle data,
                    py::handle, py::handle auth, py::handle, py::handle timeout, py::handle,
                    py::handle req) {
    // The reply is judged here (status, text) and by the caller: one exchange.
    return ip::judged([&]() -> py::object {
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
        if (PyBytes_Check(body.ptr())) {
            PyObject* text = PyUnicode_DecodeUTF8(PyBytes_AS_STRING(body.ptr()),
                                                  PyBytes_GET_SIZE(body.ptr()), nullptr);
            if (!text)
                throw py::error_already_set();  // no text: no reply of this request
            body = tk::steal(text);
        }
        py::object status = get(response, "status"_n);
        long long code = PyLong_AsLongLong(status.ptr());
        if (code == -1 && PyErr_Occurred())
            throw py::error_already_set();
        std::string_view view;
        if (!utf8_view(body, view))
            view = {};
        bool form = !velmora::ip::success_status(code) && velmora::ip::error_reply_form(view);
        if (velmora::ip::success_status(code) || (form && error_object(body))) {
            tk::call_method(log, "debugSendRecv"_n, "%s %s: recv %s"_n, name, address,
                            masked(body));
            return body;
        }
        // A status outside 200 to 204 never hands a reply on as an answer: a JSON
        // body that is not the API's error object fails as a request.
        if (form)
            tk::raise_pellisk<"RequestException">(
                py::str(velmora::ip::unexpected_reply(std::string(tk::str_of(address)),
                                                      std::string(tk::str_of(adr)),
                                                      velmora::ip::status_problem(code))),
                status);
        tk::raise_pellisk<"DriverException">(tk::concat(
            {"Failed to read request for "_n, tk::str_of(address), ": "_n, tk::str_of(status)}));
    });
}

}  // namespace HttpBaseDriver

void define_exchange_pool(py::module_ m) {
    py::object urllib3 = attr("urllib3");
    // A connection whose reply is still judged (marked with the socket that
    // reply came on), or whose socket a refusal closed, is not connected for a
    // new request: the pool that takes it closes it, and urllib3 opens it anew
    // for that request.
    tk::Class conn(m, "ExchangeConnection", "HttpBaseDriver.initHttp.<locals>.ExchangeConnection",
                   {get(get(urllib3, "connection"_n), "HTTPConnection"_n)},
                   "Connection to one master whose reply, while the family judges it, "
                   "carries no other request.");
    conn.attr("_judgedSocket", py::none());
    conn.property("is_connected", "Whether the connection may carry the next request.",
                  [](tk::Ctx ctx, py::handle self) -> py::object {
                      py::object sock = get(self, "sock"_n);
                      py::object mark = get(self, judged_name());
                      if (!mark.is_none() && mark.ptr() == sock.ptr())
                          return py::bool_(false);
                      if (!sock.is_none() && tk::as_int64(tk::call_method(sock, "fileno"_n)) < 0)
                          return py::bool_(false);  // closed by a refusal
                      return get(ctx.super(self), "is_connected"_n);
                  });
    py::object connection = conn.finish();

    tk::Class c(m, "ExchangePool", "HttpBaseDriver.initHttp.<locals>.ExchangePool",
                {get(urllib3, "HTTPConnectionPool"_n)},
                "Connection pool of one master that knows its connections, so that a "
                "disconnect can shut them down.");
    c.attr("ConnectionCls", connection);
    c.def("urlopen", {"self", "method", "url", tk::varargs("args"), tk::kwargs("kwargs")},
          [](tk::Ctx ctx, py::handle self, py::handle method, py::handle url, py::handle args,
             py::handle kwargs) {
              // The exchange under way on this thread goes out on this pool.
              PyObject* record = tk::ThreadMark::find(request_key());
              if (record && PyList_Check(record) && PyList_GET_SIZE(record) == 4)
                  tk::set_item(record, tk::integer<3>(), self);
              py::object call =
                  tk::steal(PySequence_Concat(py::make_tuple(method, url).ptr(), args.ptr()));
              return tk::steal(
                  PyObject_Call(get(ctx.super(self), "urlopen"_n).ptr(), call.ptr(), kwargs.ptr()));
          });
    c.def("_new_conn", {"self"}, [](tk::Ctx ctx, py::handle self) {
        py::object conn = tk::call_method(ctx.super(self), "_new_conn"_n);
        py::object conns = tk::optional_attr(self, "_exchangeConnections"_n);
        if (!conns) {
            conns = mod("weakref", "WeakSet")();
            set(self, "_exchangeConnections"_n, conns);
        }
        tk::call_method(conns, "add"_n, conn);
        return conn;
    });
    py::object cls = c.finish();
    Py_XDECREF(g_exchange_pool);
    g_exchange_pool = cls.release().ptr();
    Py_XDECREF(g_exchange_connection);
    g_exchange_connection = connection.release().ptr();
}

}  // namespace velmora::korrin
