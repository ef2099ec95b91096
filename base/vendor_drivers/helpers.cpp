// Helpers shared by the translation units of _Korrin, and the member bodies
// that several families share.
#include "vendor_drivers/turck/codec/turck_crc.h"
#include "vendor_drivers/vendor.h"

#include "driver_base/transports/ip/codec/ip_net.h"
#include "toolkit/blocking.h"

#include <cstdint>
#include <vector>

namespace velmora::vendor {
namespace {

long long int_value(py::handle value) {
    long long v = PyLong_AsLongLong(value.ptr());
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

}  // namespace

void not_supported() { tk::raise_pellisk<"NotSupportedError">(); }

void not_provided() {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

void shared_exchange_ended(py::handle base) {
    if (tk::torn_down(base))
        tk::raise_aborted();
    tk::raise_pellisk<"MasterNotConnectedException">();
}

py::object own_function(py::handle cls, const char* name) {
    py::object dict = cls.attr("__dict__"_n);
    return tk::steal(PyObject_GetItem(dict.ptr(), py::str(name).ptr()));
}

// ------------------------------------------------------------- event tables

py::object master_events(py::handle family) {
    py::object tables = attr<"CommonMasterDriver">().attr("_masterEvents"_n);
    return tk::steal(PyObject_GetItem(tables.ptr(), family.ptr()));
}

py::bool_ has_code(py::handle table, py::handle code) {
    return py::bool_(tk::contains(table, code));
}

py::object event_name(py::handle table, py::handle code, py::handle mode) {
    return tk::call_method(attr<"IoddMasterDriver">(), "getMasterEventNameEx"_n, table, code, mode);
}

py::object capabilities(std::initializer_list<py::handle> names) {
    py::object caps = attr<"IoddMasterDriver">().attr("MultiDataCapabilities"_n);
    py::tuple result(names.size());
    std::size_t i = 0;
    for (py::handle name : names)
        result[i++] = caps.attr(name);
    return result;
}

// ------------------------------------------------------------ enum members

py::object port_status_active(py::handle self) {
    long long v = int_value(self);
    return py::bool_(v == 1 || v == 2);
}

py::object sensor_status_text(py::handle self) {
    switch (int_value(self)) {
        case 0: return text<"connection lost">();
        case 1: return text<"connected">();
        case 2: return text<"preoperate">();
        case 16: return text<"wrong sensor">();
        default: return text<"unknown">();
    }
}

// ------------------------------------------------------------ Turck codec

py::object turck_crc(py::handle data) {
    // A contiguous bytes-like object as is; anything else that bytes() takes
    // (strided buffers, iterables of byte values) through bytes(data).
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) == 0) {
        std::uint16_t crc = turck::crc16_mcrf4xx(static_cast<const std::uint8_t*>(view.buf),
                                                 static_cast<std::size_t>(view.len));
        PyBuffer_Release(&view);
        return py::int_(crc);
    }
    PyErr_Clear();
    py::object bytes = tk::steal(PyBytes_FromObject(data.ptr()));
    return py::int_(
        turck::crc16_mcrf4xx(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes.ptr())),
                             static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()))));
}

py::object reflect_bit_order(py::handle width, py::handle value) {
    long long w = int_value(tk::steal(PyNumber_Index(width.ptr())));
    py::object v = tk::steal(PyNumber_Index(value.ptr()));
    if (w <= 0)
        return py::reinterpret_borrow<py::object>(tk::integer<0>());
    if (w <= 64) {
        unsigned long long bits = PyLong_AsUnsignedLongLongMask(v.ptr());
        if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred())
            throw py::error_already_set();
        return tk::steal(
            PyLong_FromUnsignedLongLong(turck::reflect_bits(bits, static_cast<unsigned>(w))));
    }
    // Wider than 64 bits: through little-endian bytes of value & (2**width - 1).
    py::int_ one(1);
    py::object mask = tk::steal(PyNumber_Subtract(
        tk::steal(PyNumber_Lshift(one.ptr(), py::int_(w).ptr())).ptr(), one.ptr()));
    py::object masked = tk::steal(PyNumber_And(v.ptr(), mask.ptr()));
    py::int_ size((w + 7) / 8);
    py::str little("little");
    py::bytes raw = masked.attr("to_bytes")(size, little);
    std::string in = raw;
    std::vector<std::uint8_t> reflected = turck::reflect_bits(
        std::vector<std::uint8_t>(in.begin(), in.end()), static_cast<unsigned>(w));
    py::bytes out(reinterpret_cast<const char*>(reflected.data()), reflected.size());
    py::handle int_type(reinterpret_cast<PyObject*>(&PyLong_Type));
    return int_type.attr("from_bytes")(out, little);
}

namespace {

std::optional<std::uint32_t> parse_ipv4(py::handle address) {
    const auto text = tk::utf8_text(address);
    return text ? ip::parse_ipv4(*text) : std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> ipv4_of(py::handle address) {
    static PyObject* text = nullptr;  // a str: its text stays while it is kept
    static std::optional<std::uint32_t> parsed;
    if (!PyUnicode_CheckExact(address.ptr()))
        return parse_ipv4(address);
    if (address.ptr() != text) {
        parsed = parse_ipv4(address);
        Py_INCREF(address.ptr());
        Py_XSETREF(text, address.ptr());
    }
    return parsed;
}

}  // namespace velmora::vendor
