#include "driver_base/transports/ip/ip_util.h"

#include "driver_base/transports/ip/codec/http_text.h"

#include <algorithm>

namespace velmora::korrin::ip {

bool join_for(py::handle thread, double secs) {
    constexpr double kStep = 0.01;
    double end = monotonic() + secs;
    for (;;) {
        if (!tk::truthy(tk::call_method(thread, "is_alive"_n)))
            return true;
        double left = end - monotonic();
        if (left <= 0)
            return false;
        sleep(std::min(kStep, left));
    }
}

bool utf8_view(py::handle obj, std::string_view& out) {
    if (!PyUnicode_Check(obj.ptr()))
        return false;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
    if (!data) {
        PyErr_Clear();
        return false;
    }
    out = std::string_view(data, static_cast<std::size_t>(size));
    return true;
}

py::object masked(py::handle trace) {
    PyObject* obj = trace.ptr();
    if (PyUnicode_Check(obj)) {
        std::string_view view;
        if (utf8_view(trace, view)) {
            if (auto r = velmora::ip::redact(view))
                return tk::steal(
                    PyUnicode_DecodeUTF8(r->data(), static_cast<Py_ssize_t>(r->size()), "replace"));
            return py::reinterpret_borrow<py::object>(trace);
        }
        // Lone surrogates: masked in their surrogate-pass encoding.
        py::object bytes = tk::steal(PyUnicode_AsEncodedString(obj, "utf-8", "surrogatepass"));
        std::string_view raw(PyBytes_AS_STRING(bytes.ptr()),
                             static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
        if (auto r = velmora::ip::redact(raw))
            return tk::steal(PyUnicode_DecodeUTF8(r->data(), static_cast<Py_ssize_t>(r->size()),
                                                  "surrogatepass"));
        return py::reinterpret_borrow<py::object>(trace);
    }
    if (PyBytes_Check(obj) || PyByteArray_Check(obj)) {
        bool is_bytes = PyBytes_Check(obj);
        std::string_view raw(
            is_bytes ? PyBytes_AS_STRING(obj) : PyByteArray_AS_STRING(obj),
            static_cast<std::size_t>(is_bytes ? PyBytes_GET_SIZE(obj) : PyByteArray_GET_SIZE(obj)));
        if (auto r = velmora::ip::redact(raw)) {
            PyObject* out =
                is_bytes
                    ? PyBytes_FromStringAndSize(r->data(), static_cast<Py_ssize_t>(r->size()))
                    : PyByteArray_FromStringAndSize(r->data(), static_cast<Py_ssize_t>(r->size()));
            return tk::steal(out);
        }
    }
    return py::reinterpret_borrow<py::object>(trace);
}

py::object start_thread(py::handle target, py::handle args) {
    py::object thread =
        mod("threading", "Thread")(py::arg("target") = target, py::arg("args") = args);
    tk::call_method(thread, "start"_n);
    return thread;
}

}  // namespace velmora::korrin::ip
