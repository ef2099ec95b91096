// One HTTP exchange: a request and the family's judgment of its reply
// (status, body decode, shape). HTTP/1.1 names no request: a reply the family
// refuses (a copy of an earlier reply that came in place of this request's)
// leaves the request's own reply on the connection, so that connection must
// never carry another request. Header only: the families of _Korrin judge
// their replies through it too.
//
//   return korrin::ip::judged([&] {
//       py::object reply = request(...);   // through the transport, any depth
//       check(reply);                      // raises when it refuses the reply
//       return value_of(reply);
//   });
//
// While judged() runs, the connection of each reply the transport reads for
// it stays marked as judged (the socket it came on, on the connection): a
// request that takes such a connection from the pool finds it not connected,
// so urllib3 opens it anew and no request goes out on it. When the judgment
// returns, the marks go and the connection serves the next request of any
// thread. When anything raises (a refused reply, a decode error, a
// time-out), or the family passes over a reply (refuse()), the socket of each
// reply is closed, and the next request opens a new connection. A scope
// opened inside another hands the replies it passed to the enclosing one,
// which judges them on; a scope should hold one request (the next request of
// its thread would meet its own marked connection and open a new one).
//
// The open scopes of a thread are a list in the thread state's dict, so that
// the transport of _KorrinBase reaches the scope of a family in _Korrin; a
// scope lives only as long as the call that opened it.
#pragma once

#include "toolkit/objects.h"

#include <sys/socket.h>

#include <type_traits>

namespace velmora::korrin::ip {

namespace py = pybind11;
using namespace tk::literals;

// The mark of a reply still judged: the socket it came on, on its connection.
inline py::handle judged_name() { return "_judgedSocket"_n; }

// The exchange scopes open on this thread, innermost last (lists of the
// replies read for them: (connection, socket) pairs); a null object when
// none was ever opened here and `make` is false.
inline py::object open_scopes(bool make) {
    PyObject* dict = PyThreadState_GetDict();
    if (!dict)
        throw py::error_already_set();
    PyObject* scopes = PyDict_GetItemWithError(dict, "velmora.httpExchanges"_n.ptr());
    if (scopes)
        return tk::borrow(scopes);
    if (PyErr_Occurred())
        throw py::error_already_set();
    if (!make)
        return {};
    py::list fresh;
    if (PyDict_SetItem(dict, "velmora.httpExchanges"_n.ptr(), fresh.ptr()) < 0)
        throw py::error_already_set();
    return py::object(std::move(fresh));
}

// One reply's connection settled once judged: a refused one has its socket
// shut down and closed while that is still the connection's socket (a request
// of another thread that found it marked has opened a new one meanwhile,
// which stays alone; none can take this one while it is marked); then the
// mark goes if it is this reply's. The pool that takes the connection next
// finds it not connected and opens it anew. Quiet: it keeps the error in
// flight.
inline void settle(py::handle conn, py::handle sock, bool refused) {
    if (refused)
        tk::quietly([&] {
            py::object now = tk::optional_attr(conn, "sock"_n);
            if (!now || now.ptr() != sock.ptr())
                return;
            tk::quietly([&] { tk::call_method(sock, "shutdown"_n, tk::integer<SHUT_RDWR>()); });
            tk::call_method(sock, "close"_n);
        });
    tk::quietly([&] {
        py::object mark = tk::optional_attr(conn, judged_name());
        if (mark && mark.ptr() == sock.ptr())
            tk::set(conn, judged_name(), Py_None);
    });
}

inline void settle_all(py::handle replies, bool refused) {
    for (py::handle reply : replies)
        settle(PyTuple_GET_ITEM(reply.ptr(), 0), PyTuple_GET_ITEM(reply.ptr(), 1), refused);
}

// The transport read a reply on `conn`, whose socket `sock` it marked: the
// innermost scope of this thread judges it; without one it is settled now,
// as passed unless `refused` (a status no family passes).
inline void record_reply(py::handle conn, py::handle sock, bool refused) {
    py::object scopes = open_scopes(false);
    Py_ssize_t depth = scopes ? PyList_GET_SIZE(scopes.ptr()) : 0;
    if (refused || depth == 0) {
        settle(conn, sock, refused);
        return;
    }
    py::object reply = py::make_tuple(conn, sock);
    if (PyList_Append(PyList_GET_ITEM(scopes.ptr(), depth - 1), reply.ptr()) < 0) {
        PyErr_Clear();
        settle(conn, sock, true);  // not recorded: never reused
    }
}

// The family passes over the replies of the innermost scope (read so far)
// without raising: they count as refused.
inline void refuse() {
    tk::quietly([] {
        py::object scopes = open_scopes(false);
        Py_ssize_t depth = scopes ? PyList_GET_SIZE(scopes.ptr()) : 0;
        if (depth == 0)
            return;
        py::handle replies = PyList_GET_ITEM(scopes.ptr(), depth - 1);
        settle_all(replies, true);
        PyList_SetSlice(replies.ptr(), 0, PY_SSIZE_T_MAX, nullptr);
    });
}

// An open scope of this thread; end() closes it (judged() does both).
class Scope {
public:
    Scope() : scopes_(open_scopes(true)) {
        if (PyList_Append(scopes_.ptr(), replies_.ptr()) < 0)
            throw py::error_already_set();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Passed: the replies go to the enclosing scope, or their marks go.
    // Refused: their sockets are shut down. Quiet.
    void end(bool refused) {
        tk::quietly([&] {
            Py_ssize_t at = PyList_GET_SIZE(scopes_.ptr());
            while (at > 0 && PyList_GET_ITEM(scopes_.ptr(), at - 1) != replies_.ptr())
                --at;
            if (at == 0)
                return;  // ended already
            if (PyList_SetSlice(scopes_.ptr(), at - 1, at, nullptr) < 0)
                throw py::error_already_set();
            if (!refused && at > 1) {
                py::handle outer = PyList_GET_ITEM(scopes_.ptr(), at - 2);
                if (PyList_SetSlice(outer.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, replies_.ptr()) ==
                    0)
                    return;
                PyErr_Clear();
                refused = true;  // not handed on: never reused
            }
            settle_all(replies_, refused);
        });
    }

private:
    py::object scopes_;
    py::list replies_;
};

// Runs judge(), a family's request and its judgment of the reply, as one
// exchange scope, and returns what it returns.
template <class Judge>
auto judged(Judge&& judge) -> decltype(judge()) {
    Scope scope;
    try {
        if constexpr (std::is_void_v<decltype(judge())>) {
            judge();
            scope.end(false);
        } else {
            auto result = judge();
            scope.end(false);
            return result;
        }
    } catch (...) {
        tk::pass_forced_unwind();
        scope.end(true);
        throw;
    }
}

// judged() with a family's words for what it refuses: judge(r) gets the
// family's `Reply` made of `args` (the master and the resource asked for),
// whose checks raise the family's error for a reply they refuse.
template <class Reply, class Judge, class... Args>
auto judged_with(Judge&& judge, const Args&... args) {
    return judged([&] {
        const Reply r(args...);
        return judge(r);
    });
}

}  // namespace velmora::korrin::ip
