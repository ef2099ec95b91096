// Helpers shared by the Turck member bodies.
#include "vendor_drivers/turck/turck_util.h"

namespace velmora::vendor::turckutil {

// PyBUF_SIMPLE asks for one contiguous run of bytes, which is what lets span() be a plain pointer
// and length. When the request fails, the throw leaves the constructor, so the destructor does not
// run and no unfilled view is released.
ByteView::ByteView(py::handle obj) {
    if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) < 0)
        throw py::error_already_set();
}

py::bytes bytes_of(Span data) {
    return tk::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                               static_cast<Py_ssize_t>(data.size())));
}

py::bytearray bytearray_of(Span data) {
    return tk::steal(PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                                   static_cast<Py_ssize_t>(data.size())));
}

py::str utf8(Span data) {
    return tk::steal(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(data.data()),
                                          static_cast<Py_ssize_t>(data.size()), "strict"));
}

// A bytes object is printed directly; other buffers are first copied to bytes, so a bytearray also
// reads b'...' and not bytearray(b'...').
py::str printable(py::handle data) {
    if (PyBytes_Check(data.ptr()))
        return tk::steal(PyObject_Repr(data.ptr()));
    return printable(ByteView(data).span());
}

py::str printable(Span data) { return tk::steal(PyObject_Repr(bytes_of(data).ptr())); }

void raise_with_bytes(py::handle cls, py::handle prefix, Span data) {
    tk::raise(cls, tk::concat({prefix, printable(data)}));
}

void reply_error(const turck::Reply& reply, Span frame) {
    py::object cls = tk::pellisk<"CommException">();
    // The cases need no break because each ends in a call that does not return.
    switch (reply.check) {
        case turck::Check::Underrun: raise_with_bytes(cls, "Data length underrrun: "_n, frame);
        case turck::Check::InvalidData: raise_with_bytes(cls, "Invalid data: "_n, frame);
        case turck::Check::InvalidLength: raise_with_bytes(cls, "Invalid data length: "_n, frame);
        default: {
            // The expected checksum is shown low byte first: 0xA1B2 prints as b'\xb2\xa1'.
            std::array<std::uint8_t, 2> crc = {static_cast<std::uint8_t>(reply.expected & 0xFF),
                                               static_cast<std::uint8_t>(reply.expected >> 8)};
            tk::raise(cls, tk::concat({"Invalid checksum: "_n, printable(frame), " (expected "_n,
                                       printable(Span(crc)), ")"_n}));
        }
    }
}

// reply_error does not return, so the last line is reached only for Check::Ok. The payload is
// copied and does not depend on the frame's buffer afterwards.
py::bytes payload_of(std::uint8_t code, bool object, Span frame) {
    turck::Reply reply = turck::check_reply(code, object, frame);
    if (reply.check != turck::Check::Ok)
        reply_error(reply, frame);
    return bytes_of(reply.payload);
}

void too_big() { tk::raise_builtin(PyExc_OverflowError, "int too big to convert"); }

std::uint64_t unsigned_arg(py::handle value, unsigned bytes) {
    // A small int, the usual argument, read as it is.
    if (PyLong_CheckExact(value.ptr())) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (!overflow && v >= 0) {
            // With bytes = 2, 65535 >> 16 is 0 and passes, while 65536 >> 16 is 1 and is refused.
            // Eight bytes skip the test, since shifting a 64-bit value by 64 is undefined.
            if (bytes < 8 && static_cast<unsigned long long>(v) >> (8 * bytes))
                too_big();
            return static_cast<std::uint64_t>(v);
        }
    }
    // Reached by negative ints, ints above the signed 64-bit range, and objects that are not
    // exactly int, such as bool.
    py::object number = tk::steal(PyNumber_Index(value.ptr()));
    if (tk::compare(number, tk::integer<0>(), Py_LT))
        tk::raise_builtin(PyExc_OverflowError, "can't convert negative int to unsigned");
    unsigned long long v = PyLong_AsUnsignedLongLong(number.ptr());
    // All ones is also the valid value 2**64 - 1, so only a pending exception marks a failure. It
    // is cleared so that every width reports the same text.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        too_big();
    }
    if (bytes < 8 && v >> (8 * bytes))
        too_big();
    return v;
}

long long int_attr(py::handle obj, py::handle name) { return tk::as_int64(tk::get(obj, name)); }

void charge(py::handle stat, double t0) {
    if (stat.is_none())
        return;
    // t0 must be an earlier tk::wall_time() reading, as the two are subtracted.
    double secs = tk::wall_time() - t0;
    tk::add_stat(stat, "sendReceiveDuration"_n, py::float_(secs));
}

}  // namespace velmora::vendor::turckutil
