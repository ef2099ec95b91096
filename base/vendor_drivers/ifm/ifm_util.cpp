// Helpers shared by the ifm bodies.
#include "vendor_drivers/ifm/ifm_util.h"

#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_master.h"

namespace velmora::vendor::ifm {

namespace {

// A function of a standard module, looked up once and kept.
template <tk::Literal Module, tk::Literal Name>
py::handle kept() {
    static PyObject* fn = tk::sysattr(tk::name<Module>(), tk::name<Name>()).release().ptr();
    return fn;
}

}  // namespace

std::string_view utf8(py::handle value, py::object& keep) {
    py::handle text = value;
    if (!PyUnicode_Check(value.ptr())) {
        keep = tk::str_of(value);
        text = keep;
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!data)
        throw py::error_already_set();
    return {data, static_cast<std::size_t>(size)};
}

py::str text_of(std::string_view utf8) {
    return tk::steal(
        PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogateescape"));
}

py::object now() { return tk::steal(PyFloat_FromDouble(tk::wall_time())); }

void sleep(py::handle seconds) { tk::sleep(seconds); }

py::object minus(py::handle a, py::handle b) {
    return tk::steal(PyNumber_Subtract(a.ptr(), b.ptr()));
}

namespace {

Py_ssize_t skip_blanks(py::handle text, Py_ssize_t at) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
    int kind = PyUnicode_KIND(text.ptr());
    const void* data = PyUnicode_DATA(text.ptr());
    while (at < n) {
        Py_UCS4 c = PyUnicode_READ(kind, data, at);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            break;
        ++at;
    }
    return at;
}

[[noreturn]] void decode_error(const char* message, py::handle text, Py_ssize_t at) {
    py::object cls = tk::sysattr("json"_n, "JSONDecodeError"_n);
    tk::raise(cls, py::str(message), text, py::int_(at));
}

}  // namespace

py::object json_loads(py::handle body) {
    // A reply text or UTF-8 bytes: one value, as json.loads reads it, through the json
    // module's own scanner (json.loads would first guess the encoding of bytes).
    py::object text;
    if (PyUnicode_Check(body.ptr()))
        text = tk::borrow(body);
    else if (PyBytes_Check(body.ptr()))
        text = tk::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(body.ptr()),
                                              PyBytes_GET_SIZE(body.ptr()), nullptr));
    else
        return tk::call(kept<"json", "loads">(), body);
    static PyObject* scan =
        tk::get(tk::sysattr("json"_n, "_default_decoder"_n), "scan_once"_n).release().ptr();
    Py_ssize_t start = skip_blanks(text, 0);
    py::object found;
    try {
        found = tk::call(scan, text, py::int_(start));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_StopIteration))
            throw;
        decode_error("Expecting value", text, start);
    }
    Py_ssize_t end = skip_blanks(text, PyLong_AsSsize_t(PyTuple_GET_ITEM(found.ptr(), 1)));
    if (end != PyUnicode_GET_LENGTH(text.ptr()))
        decode_error("Extra data", text, end);
    return tk::borrow(PyTuple_GET_ITEM(found.ptr(), 0));
}

py::str json_compact(py::handle obj) {
    static PyObject* kwargs = [] {
        py::dict kw;
        kw["separators"] = py::make_tuple(",", ":");
        return kw.release().ptr();
    }();
    py::tuple args = py::make_tuple(py::reinterpret_borrow<py::object>(obj));
    return tk::steal(PyObject_Call(kept<"json", "dumps">().ptr(), args.ptr(), kwargs));
}

py::str json_pretty(py::handle obj) {
    static PyObject* kwargs = [] {
        py::dict kw;
        kw["indent"] = 4;
        kw["ensure_ascii"] = false;
        return kw.release().ptr();
    }();
    py::tuple args = py::make_tuple(py::reinterpret_borrow<py::object>(obj));
    return tk::steal(PyObject_Call(kept<"json", "dumps">().ptr(), args.ptr(), kwargs));
}

py::object bytes_from_hex(py::handle text) {
    return tk::call_method(reinterpret_cast<PyObject*>(&PyBytes_Type), "fromhex"_n, text);
}

py::object bytearray_from_hex(py::handle text) {
    return tk::call_method(reinterpret_cast<PyObject*>(&PyByteArray_Type), "fromhex"_n, text);
}

py::str hex_of(py::handle data) {
    if (PyBytes_Check(data.ptr()) || PyByteArray_Check(data.ptr()))
        return tk::call_method(data, "hex"_n);
    return tk::call_method(tk::steal(PyBytes_FromObject(data.ptr())), "hex"_n);
}

py::object reply_hex(py::handle value, py::handle address, py::handle adr, bool array) {
    if (PyUnicode_Check(value.ptr()))
        try {
            return array ? bytearray_from_hex(value) : bytes_from_hex(value);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError))
                throw;
        }
    invalid_reply(address, adr, "the value is no hexadecimal text"_n);
}

py::object Reply::address() const {
    return address_ ? tk::borrow(address_) : tk::get(master_, "_commAddr"_n);
}

py::object Reply::integer(py::handle value) const {
    if (PyLong_CheckExact(value.ptr()))
        return tk::borrow(value);
    if (PyObject* number = PyNumber_Long(value.ptr()))
        return tk::steal(number);
    if (!PyErr_ExceptionMatches(PyExc_ValueError) && !PyErr_ExceptionMatches(PyExc_TypeError) &&
        !PyErr_ExceptionMatches(PyExc_ArithmeticError))
        throw py::error_already_set();
    PyErr_Clear();
    wrong({}, korrin::ip::Kind::Integer);
}

py::object Reply::hex(py::handle value, bool array) const {
    return reply_hex(value, address(), resource_, array);
}

py::object Reply::member(py::handle cls, py::handle value) const {
    try {
        return tk::call(cls, value);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError))
            throw;
    }
    fail(tk::concat({"the value is no "_n, tk::str_of(tk::get(cls, "__name__"_n))}));
}

void not_supported(py::handle message, py::handle name) {
    tk::raise_pellisk<"NotSupportedError">(message, name);
}

bool request_failed_with(py::error_already_set& e, py::handle code) {
    if (!e.matches(tk::pellisk<"RequestException">()))
        return false;
    py::object got = tk::optional_attr(e.value(), "code"_n);
    return got && tk::compare(got, code, Py_EQ);
}

bool entry_carried_out(py::handle code) {
    if (tk::compare(code, tk::integer<200>(), Py_EQ))
        return true;
    return !PyBool_Check(code.ptr()) && velmora::ifm::carried_out(tk::int_value(code));
}

bool has_timer(py::handle master, py::handle idx) {
    py::object tree = tk::call_method(master, "_getTree"_n);
    return tk::truthy(
        IfmCommDriver::_hasService(tree, IfmMasterDriver::_getTimerCounterAdr(idx), Py_None, ""_n));
}

py::object master_constant(py::handle name) { return tk::get(attr<"IfmMasterDriver">(), name); }

py::str port_adr(py::handle port) {
    py::object number = tk::steal(PyNumber_Add(port.ptr(), tk::integer<1>().ptr()));
    return tk::concat({tk::str_of(master_constant("STR_IOLINK_MASTER"_n)), "port["_n,
                       tk::str_of(number), "]/"_n});
}

py::str dev_adr(py::handle port, py::handle service) {
    // One look for the class, one text built.
    py::object cls = attr<"IfmMasterDriver">();
    py::object number = tk::steal(PyNumber_Add(port.ptr(), tk::integer<1>().ptr()));
    py::object head = tk::str_of(tk::get(cls, "STR_IOLINK_MASTER"_n));
    py::object device = tk::str_of(tk::get(cls, "STR_IOLINK_DEVICE"_n));
    if (!service)
        return tk::concat({head, "port["_n, tk::str_of(number), "]/"_n, device});
    return tk::concat({head, "port["_n, tk::str_of(number), "]/"_n, device, service});
}

py::str dev_adr(py::handle port) { return dev_adr(port, py::handle()); }

py::str ds_adr(py::handle port) { return tk::concat({port_adr(port), "datastorage/"_n}); }

}  // namespace velmora::vendor::ifm
