// Helpers shared by the bodies of the REST family.
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor::rest {

std::string_view utf8(py::handle text, const char* what) {
    if (!PyUnicode_Check(text.ptr()))
        tk::raise_builtin(PyExc_TypeError, std::string(what) + " must be a text");
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!data)
        throw py::error_already_set();
    return {data, static_cast<std::size_t>(size)};
}

Part part(py::handle value) {
    if (PyUnicode_Check(value.ptr()))
        return Part(std::string(utf8(value, "A path segment")));
    return Part(static_cast<long long>(tk::as_int64(value)));
}

std::optional<std::string> root(py::handle base) {
    if (base.is_none())
        return std::nullopt;
    return std::string(utf8(base, "base"));
}

py::object get_tlg(py::handle master, py::handle adr, py::handle stat, py::handle data) {
    return tk::call_method(master, tk::name<"_getTlg">(), adr, stat, data);
}

std::string device_adr(py::handle port) {
    return velmora::rest::dev_adr(velmora::rest::device_alias(Part(1LL), part(port)));
}

std::string port_adr(py::handle port) { return velmora::rest::port_adr(part(port)); }

py::bytes byte_string(py::handle values) {
    if (!PyList_Check(values.ptr()) && !PyTuple_Check(values.ptr()))
        tk::raise_builtin(PyExc_TypeError,
                          "Not a byte array: " + std::string(tk::str_of(values)).substr(0, 80));
    return tk::steal(PyBytes_FromObject(values.ptr()));
}

py::list byte_values(py::handle data) {
    if (PyBytes_Check(data.ptr()) || PyByteArray_Check(data.ptr()) || PyList_Check(data.ptr()) ||
        PyTuple_Check(data.ptr()))
        return tk::steal(PySequence_List(data.ptr()));
    tk::raise_builtin(PyExc_TypeError, "Not a byte string: " + std::string(tk::str_of(data)));
}

bool activated(py::handle mode) {
    auto value = tk::int_value(mode);
    return value && (*value == 6 || *value == 8);  // PREOPERATE, OPERATE
}

py::object member_of(py::handle enumName, long long value) {
    return tk::call(attr<"IoddMasterDriver">().attr(enumName), py::int_(value));
}

py::str json_text(py::handle obj) {
    return tk::call_kw<"indent", "ensure_ascii">(attr<"json">().attr(tk::name<"dumps">()), {obj},
                                                 {tk::integer<4>(), Py_False});
}

py::object logger() { return tk::api_logger_strict(); }

}  // namespace velmora::vendor::rest
