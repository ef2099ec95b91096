// Helpers shared by the bodies of the REST family.
#include "vendor_drivers/rest/rest_util.h"

#include "vendor_drivers/rest/codec/rest_text.h"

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
    return tk::call_method(master, "_getTlg"_n, adr, stat, data);
}

std::string device_adr(py::handle port) {
    return velmora::rest::dev_adr(velmora::rest::device_alias(Part(1LL), part(port)));
}

std::string port_adr(py::handle port) { return velmora::rest::port_adr(part(port)); }

void Reply::fail(const std::string& problem) const {
    std::string resource = resource_.is_none() ? std::string() : std::string(tk::str_of(resource_));
    py::object address = address_ ? address_ : address_of(master_);
    tk::raise_pellisk<"RequestException">(py::str(velmora::rest::unexpected_reply(
                                              std::string(tk::str_of(address)), resource, problem)),
                                          tk::integer<0>());
}

void Reply::missing(std::string_view parent, py::handle key) const {
    fail(velmora::rest::member_missing(member_path(parent, key)));
}

void Reply::wrong(std::string_view path, korrin::ip::Kind kind) const {
    using korrin::ip::Kind;
    wrong(path, kind == Kind::Object    ? "an object"
                : kind == Kind::List    ? "a list"
                : kind == Kind::Text    ? "a text"
                : kind == Kind::Integer ? "an integer"
                                        : "a value of an enumeration");
}

void Reply::wrong(std::string_view path, const char* kind) const {
    fail(velmora::rest::member_not(path, kind));
}

py::bytes Reply::bytes(py::handle values, std::string_view path) const {
    if (!PyList_Check(values.ptr()))
        wrong(path, "a byte array");
    Py_ssize_t n = PyList_GET_SIZE(values.ptr());
    py::bytes out = tk::steal(PyBytes_FromStringAndSize(nullptr, n));
    char* data = PyBytes_AS_STRING(out.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(values.ptr(), i);
        auto v = PyBool_Check(item) ? std::nullopt : tk::int_value(item);
        if (!v || *v < 0 || *v > 255)
            wrong(path, "a byte array");
        data[i] = static_cast<char>(*v);
    }
    return out;
}

py::object refusal_code(py::error_already_set& e) {
    if (!is<"RequestException">(e))
        throw;
    py::object code = e.value().attr("code"_n);
    if (tk::compare(code, tk::integer<0>(), Py_EQ))
        throw;
    return code;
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
    return tk::call_kw<"indent", "ensure_ascii">(attr<"json">().attr("dumps"_n), {obj},
                                                 {tk::integer<4>(), Py_False});
}

py::object logger() { return tk::api_logger_strict(); }

}  // namespace velmora::vendor::rest
