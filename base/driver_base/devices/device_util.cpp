#include "driver_base/devices/device_util.h"

#include "driver_base/devices/codec/log_text.h"

#include <string>

namespace velmora::korrin::devices {

Int int_arg(py::handle obj) {
    py::object index;
    PyObject* o = obj.ptr();
    if (!PyLong_Check(o)) {
        index = tk::steal(PyNumber_Index(o));
        o = index.ptr();
    }
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (!overflow)
        return {v, false};
    static PyObject* mask = PyLong_FromLong(0xFF);
    py::object low = tk::steal(PyNumber_And(o, mask));
    std::int64_t byte = PyLong_AsLongLong(low.ptr());
    constexpr std::int64_t kPosBig = INT64_MAX & ~std::int64_t{0xFF};
    constexpr std::int64_t kNegBig = INT64_MIN;
    return {(overflow > 0 ? kPosBig : kNegBig) | byte, true};
}

std::vector<py::object> unpack(py::handle obj, std::size_t n) {
    PyObject* o = obj.ptr();
    std::vector<py::object> parts;
    parts.reserve(n);
    if (PyTuple_CheckExact(o) || PyList_CheckExact(o)) {
        Py_ssize_t size = PySequence_Fast_GET_SIZE(o);
        if (static_cast<std::size_t>(size) == n) {
            for (Py_ssize_t i = 0; i < size; ++i)
                parts.push_back(py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(o, i)));
            return parts;
        }
    }
    PyObject* it = PyObject_GetIter(o);
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                     Py_TYPE(o)->tp_name);
        throw py::error_already_set();
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    while (PyObject* item = PyIter_Next(it)) {
        if (parts.size() == n) {
            Py_DECREF(item);
            tk::raise_builtin(PyExc_ValueError,
                              "too many values to unpack (expected " + std::to_string(n) + ")");
        }
        parts.push_back(py::reinterpret_steal<py::object>(item));
    }
    if (PyErr_Occurred())
        throw py::error_already_set();
    if (parts.size() < n)
        tk::raise_builtin(PyExc_ValueError, "not enough values to unpack (expected " +
                                                std::to_string(n) + ", got " +
                                                std::to_string(parts.size()) + ")");
    return parts;
}

bool mode_activated(py::handle mode) {
    std::optional<std::int64_t> v = tk::int_value(mode);
    return v && (*v == 8 || *v == 6);  // OPERATE, PREOPERATE
}

void ensure_len(py::handle list, Py_ssize_t n, py::handle fill) {
    Py_ssize_t size = PyObject_Length(list.ptr());
    if (size < 0)
        throw py::error_already_set();
    for (; size < n; ++size)
        tk::call_method(list, "append"_n, fill);
}

py::object entry_or_none(py::handle list, Py_ssize_t index) {
    Py_ssize_t size = PyObject_Length(list.ptr());
    if (size < 0)
        throw py::error_already_set();
    if (index < 0 || index >= size)
        return py::none();
    return tk::steal(PySequence_GetItem(list.ptr(), index));
}

void wait(double secs) {
    py::object sleep = attr("IoddBaseDriver").attr("sleep"_n);
    tk::call(sleep, py::float_(secs));
}

py::str log_safe(py::handle value) {
    py::str text = tk::steal(PyObject_Str(value.ptr()));
    PyObject* s = text.ptr();
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    const Py_ssize_t len = PyUnicode_GET_LENGTH(s);
    Py_ssize_t i = 0;
    while (i < len && !devices::needs_escape(PyUnicode_READ(kind, data, i)))
        ++i;
    if (i == len)
        return text;
    std::u32string chars(static_cast<std::size_t>(len), U'\0');
    for (Py_ssize_t k = 0; k < len; ++k)
        chars[static_cast<std::size_t>(k)] = PyUnicode_READ(kind, data, k);
    std::u32string out = devices::escape(chars);
    return tk::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(),
                                               static_cast<Py_ssize_t>(out.size())));
}

Log::Log() {
    py::object logger = api_logger();
    logger_ = logger ? logger : py::none();
}

void Log::emit(py::handle level, const char* fmt, std::initializer_list<py::handle> args) const {
    if (logger_.is_none())
        return;
    std::vector<PyObject*> slots;
    slots.reserve(args.size() + 2);
    slots.push_back(logger_.ptr());
    py::str format(fmt);
    slots.push_back(format.ptr());
    for (py::handle a : args)
        slots.push_back(a.ptr());
    tk::steal(PyObject_VectorcallMethod(level.ptr(), slots.data(), slots.size(), nullptr));
}

py::object master_enum(const char* name) { return attr("IoddMasterDriver").attr(name); }

py::object event_enum(const char* name) { return attr("Korrin").attr(name); }

py::object enum_member(const char* enum_name, const char* member) {
    return master_enum(enum_name).attr(member);
}

}  // namespace velmora::korrin::devices
