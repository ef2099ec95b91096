// The reply of an HTTP exchange while the family judges it. HTTP/1.1 names no
// request: a reply the family refuses (a copy of an earlier reply that came in
// place of this request's) leaves the request's own reply on the connection,
// so that connection must never carry another request. The exchange sets the
// connection of a reply with a status of 200 to 204 aside for its thread
// (ExchangePool, ip_http.cpp) instead of handing it back to the pool: no
// request of another thread gets it. A refusal (refused_reply) closes it;
// else the thread's next request to that master takes it (a family judges a
// reply before it sends its next request). The thread's record is kept in
// the thread state's dict, so the families in another module reach it.
#pragma once

#include "toolkit/objects.h"

namespace velmora::korrin::ip {

namespace py = pybind11;
using namespace tk::literals;

// The thread's record: a weak reference to the pool of its last reply.
inline py::handle judged_key() { return "velmora.httpReply"_n; }
// The pool's connections set aside: {thread ident: connection}.
inline py::handle aside_name() { return "_judgedConnections"_n; }

inline py::object thread_ident() {
    return tk::steal(PyLong_FromUnsignedLong(PyThread_get_thread_ident()));
}

// The pool of this thread's last reply still judged, its record taken; null
// when there is none (or the pool is gone).
inline py::object take_judged_pool() {
    PyObject* dict = PyThreadState_GetDict();
    if (!dict)
        return {};
    py::object ref = tk::take_item(dict, judged_key());
    if (!ref)
        return {};
    py::object pool = tk::borrow(PyWeakref_GetObject(ref.ptr()));
    return pool.is_none() ? py::object() : pool;
}

// The family refused the reply of this thread's last HTTP exchange: the
// connection it came on is closed; the next request opens a new one. Called
// before the refusal is raised; it raises nothing itself.
inline void refused_reply() {
    tk::quietly([] {
        py::object pool = take_judged_pool();
        if (!pool)
            return;
        py::object aside = tk::optional_attr(pool, aside_name());
        if (!aside)
            return;
        if (py::object conn = tk::take_item(aside, thread_ident()))
            tk::call_method(conn, "close"_n);
    });
}

}  // namespace velmora::korrin::ip
