// Helpers shared by the TMG member bodies.
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor::tmgutil {

Buffer::Buffer(py::handle obj) {
    if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) == 0)
        return;
    PyErr_Clear();
    owner_ = tk::steal(PyBytes_FromObject(obj.ptr()));
    if (PyObject_GetBuffer(owner_.ptr(), &view_, PyBUF_SIMPLE) < 0)
        throw py::error_already_set();
}

Buffer::~Buffer() { PyBuffer_Release(&view_); }

py::bytes bytes(View data) {
    return tk::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                               static_cast<Py_ssize_t>(data.size())));
}

py::str text(const std::string& s) {
    return tk::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr));
}

std::uint64_t unsigned_field(py::handle value, std::size_t width) {
    py::object number = tk::steal(PyNumber_Index(value.ptr()));
    if (tk::compare(number, tk::integer<0>(), Py_LT))
        tk::raise_builtin(PyExc_OverflowError, "can't convert negative int to unsigned");
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow || (width < 8 && static_cast<unsigned long long>(v) >> (8 * width)))
        tk::raise_builtin(PyExc_OverflowError, "int too big to convert");
    return static_cast<std::uint64_t>(v);
}

py::object int_from_be(View data) {
    if (data.size() <= 8)
        return tk::steal(PyLong_FromUnsignedLongLong(tmg::be(data, 0, data.size())));
    py::handle int_type(reinterpret_cast<PyObject*>(&PyLong_Type));
    return tk::call_method(int_type, tk::name<"from_bytes">(), bytes(data), tk::name<"big">());
}

void driver_error(const std::string& message) { driver_error(text(message)); }

void driver_error(py::handle message) { tk::raise_pellisk<"DriverException">(message); }

void value_error(const std::string& message) { tk::raise_builtin(PyExc_ValueError, message); }

}  // namespace velmora::vendor::tmgutil
