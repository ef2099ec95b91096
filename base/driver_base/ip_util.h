// Helpers shared by the IP transport bodies: the API object's logger, waits
// through the time module, thread joins that wait through it, and log
// arguments with secrets masked.
#pragma once

#include "driver_base/master_util.h"

#include <string_view>

namespace velmora::korrin::ip {

using master::concat;
using master::get;
using master::set;
using master::text;

// CommonDriverManager.iodd._logger; an unset API object fails here with the
// interpreter's attribute error.
py::object logger();

// Arguments of call() and call_fn(): handles, objects or the constants
// Py_None, Py_True and Py_False (an accessor would leave a temporary).
template <class A>
constexpr bool is_argument = std::is_base_of_v<py::handle, A> || std::is_same_v<A, PyObject*>;
inline PyObject* raw(py::handle h) { return h.ptr(); }
inline PyObject* raw(PyObject* p) { return p; }

// obj.name(*args), looked up on the object at each call (overrides take effect).
template <class... A>
py::object call(py::handle obj, py::handle name, const A&... args) {
    static_assert((is_argument<A> && ...), "arguments are handles or objects");
    PyObject* stack[] = {obj.ptr(), raw(args)...};
    return tk::steal(PyObject_VectorcallMethod(name.ptr(), stack, 1 + sizeof...(A), nullptr));
}

// fn(*args)
template <class... A>
py::object call_fn(py::handle fn, const A&... args) {
    static_assert((is_argument<A> && ...), "arguments are handles or objects");
    PyObject* slots[] = {nullptr, raw(args)...};
    return tk::steal(PyObject_Vectorcall(fn.ptr(), slots + 1,
                                         sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// obj[key] = value
inline void set_item(py::handle obj, py::handle key, py::handle value) {
    if (PyObject_SetItem(obj.ptr(), key.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// self.driverName()
inline py::object driver_name(py::handle self) { return call(self, tk::name<"driverName">()); }

// time.sleep(secs) and time.monotonic(), looked up at each call.
void sleep(double secs);
double monotonic();

// Waits up to `secs` for the thread to end, in short sleeps through
// time.sleep and against time.monotonic; true when it has ended.
bool join_for(py::handle thread, double secs);

// dict.get(key), or a null object when the key is absent.
py::object dict_get(py::handle dict, py::handle key);

// A str, bytes or bytearray JSON trace with the values of secret members
// masked (velmora::http::redact); anything else comes back unchanged.
py::object masked(py::handle trace);

// Holds a lock (anything with acquire and release) for a scope; released
// also while an error is on its way out.
class Hold {
public:
    explicit Hold(py::handle lock);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    py::object lock_;
};

// A new threading.Thread(target=target, args=args), started.
py::object start_thread(py::handle target, py::handle args);

// isinstance(obj, cls)
bool is_instance(py::handle obj, py::handle cls);

// The text of a str as UTF-8; false for anything else (or a str that cannot
// be encoded, such as one with lone surrogates).
bool utf8_view(py::handle obj, std::string_view& out);

}  // namespace velmora::korrin::ip
