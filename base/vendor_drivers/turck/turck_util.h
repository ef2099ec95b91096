// Helpers shared by the Turck member bodies: byte views of Python objects,
// the printable form of received bytes in error texts, argument range checks
// as int.to_bytes makes them, object addresses, time and statistics.
#pragma once

#include "vendor_drivers/turck/codec/turck_frame.h"
#include "vendor_drivers/vendor.h"

#include <array>
#include <string_view>

namespace velmora::vendor::turckutil {

using turck::Span;

// The bytes of a bytes-like object (bytes, bytearray, memoryview, ...) for
// the lifetime of the view; anything else is the interpreter's TypeError.
class ByteView {
public:
    explicit ByteView(py::handle obj);
    ~ByteView() { PyBuffer_Release(&view_); }
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;
    Span span() const {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_;
};

py::bytes bytes_of(Span data);
py::bytearray bytearray_of(Span data);
template <std::size_t N>
py::bytes bytes_of(const std::array<std::uint8_t, N>& data) {
    return bytes_of(Span(data.data(), N));
}
// Text of UTF-8 bytes, strict: a bad sequence is the interpreter's UnicodeDecodeError.
py::str utf8(Span data);

// repr() of bytes: b'\xaaGI\x00\x00'.
py::str printable(py::handle data);
py::str printable(Span data);
// Raises exception class `cls` of Pellisk with prefix + printable(data).
[[noreturn]] void raise_with_bytes(py::handle cls, py::handle prefix, Span data);
// CommException for a reply that fails the frame check.
[[noreturn]] void reply_error(const turck::Reply& reply, Span frame);
// The payload of a checked reply frame (bytes), or CommException.
py::bytes payload_of(std::uint8_t code, bool object, Span frame);

// A request frame (see _reqTcp): the port must fit its byte where there is
// an object address, and the data the frame's length field.
py::bytes request_frame(std::uint8_t code, py::handle gom, py::handle port, Span data);

// An unsigned value of `bytes` bytes as int.to_bytes checks it: negative or
// too big is OverflowError; not an integer is TypeError.
std::uint64_t unsigned_arg(py::handle value, unsigned bytes);
[[noreturn]] void too_big();

// An object address made once: gom<0x01, 0x00, 0x42>().
template <std::uint8_t A, std::uint8_t B, std::uint8_t C>
py::handle gom() {
    static PyObject* value = [] {
        const char raw[3] = {char(A), char(B), char(C)};
        PyObject* o = PyBytes_FromStringAndSize(raw, 3);
        if (!o)
            throw py::error_already_set();
        return o;
    }();
    return value;
}

// obj.name as a C++ integer (operator.index).
long long int_attr(py::handle obj, py::handle name);
// stat.sendReceiveDuration.add(time.time() - t0) unless stat is None (the
// clock is read only then).
void charge(py::handle stat, double t0);

// json.dumps(obj, indent=4, ensure_ascii=False)
using tk::json_text;
// The enum class nested in IoddMasterDriver: member_enum<"Mode">().
template <tk::Literal L>
py::object master_enum() {
    return attr<"IoddMasterDriver">().attr(tk::name<L>());
}

}  // namespace velmora::vendor::turckutil
