// Helpers shared by the TMG member bodies: bytes views, field conversion with
// the interpreter's errors, exchanges through the transport hooks.
#pragma once

#include "vendor_drivers/tmg/codec/tmg_frame.h"
#include "vendor_drivers/vendor.h"

#include <cstdint>
#include <string>

namespace velmora::vendor::tmgutil {

using tmg::Bytes;
using tmg::View;

// A bytes-like object seen as bytes for the length of a scope; anything else
// that bytes() takes (hexadecimal text aside) is converted first.
class Buffer {
public:
    explicit Buffer(py::handle obj);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    View view() const {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    py::object owner_;
    Py_buffer view_{};
};

py::bytes bytes(View data);
py::str text(const std::string& s);

// An integer that fits `width` bytes unsigned, with the errors of
// int.to_bytes(width): OverflowError for negative and too large values.
std::uint64_t unsigned_field(py::handle value, std::size_t width);

// int.from_bytes(data, "big"), for any length.
py::object int_from_be(View data);

[[noreturn]] void driver_error(const std::string& message);
[[noreturn]] void driver_error(py::handle message);
[[noreturn]] void value_error(const std::string& message);

}  // namespace velmora::vendor::tmgutil
