// IfmUsbCommDriver, IfmUsbSerialMasterDriver: the ifm master logic over a USB
// virtual serial port, every request framed (marker, length, JSON body).
#include "vendor_drivers/ifm/codec/ifm_frame.h"
#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_util.h"
#include "vendor_drivers/port_device.h"
#include "toolkit/blocking.h"

#include <cstring>

namespace velmora::vendor {

namespace {

namespace codec = velmora::ifm;

py::object serial_error(py::handle name) { return tk::sysattr("serial"_n, name); }

// A read that came back short: when a disconnect woke it (the port shut
// down), the exchange ends with ConnectionAbortedError instead of reading on.
void check_not_shut(py::handle handle) { tk::FdUse again(handle); }

// The request framed: header and ASCII body in one byte string. A request
// text that is not ASCII fails here, before anything is written.
py::bytes frame(py::handle request) {
    // An ASCII text is copied into the frame as it is; other texts go
    // through the codec, which raises for them.
    py::object body;
    const char* data = nullptr;
    std::size_t size = 0;
    if (PyUnicode_Check(request.ptr()) && PyUnicode_IS_ASCII(request.ptr())) {
        data = static_cast<const char*>(PyUnicode_DATA(request.ptr()));
        size = static_cast<std::size_t>(PyUnicode_GET_LENGTH(request.ptr()));
    } else {
        body = PyBytes_Check(request.ptr()) ? tk::borrow(request)
                                            : tk::steal(PyUnicode_AsASCIIString(request.ptr()));
        data = PyBytes_AS_STRING(body.ptr());
        size = static_cast<std::size_t>(PyBytes_GET_SIZE(body.ptr()));
    }
    std::string header = codec::frame_header(size);
    py::bytes out = tk::steal(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(codec::kHeaderSize + size)));
    char* at = PyBytes_AS_STRING(out.ptr());
    std::memcpy(at, header.data(), codec::kHeaderSize);
    std::memcpy(at + codec::kHeaderSize, data, size);
    return out;
}

std::string_view bytes_view(py::handle data) {
    if (!PyBytes_Check(data.ptr()))
        return {};
    return {PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()))};
}

[[noreturn]] void invalid_header(std::string_view header) {
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Invalid header received: "_n, ifm::text_of(codec::hex_dotted(header))}));
}

// The body length a reply header announces; an invalid header raises.
std::uint64_t body_length(py::handle header) {
    std::string_view bytes = bytes_view(header);
    codec::Header parsed = codec::parse_header(bytes);
    if (parsed.status == codec::HeaderStatus::Ok)
        return parsed.length;
    if (parsed.status == codec::HeaderStatus::Invalid)
        invalid_header(bytes);
    // A length field of other spellings: as the interpreter reads hexadecimal
    // text; one it cannot read is an invalid header.
    PyObject* digits = PyUnicode_DecodeASCII(bytes.data() + 2, 10, nullptr);
    PyObject* number = digits ? PyLong_FromUnicodeObject(digits, 16) : nullptr;
    Py_XDECREF(digits);
    if (!number) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError))
            throw py::error_already_set();
        PyErr_Clear();
        invalid_header(bytes);
    }
    py::object field = tk::steal(number);
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(field.ptr(), &overflow);
    std::uint64_t length = 0;
    if (overflow || value < 0 ||
        !codec::announced_length(static_cast<std::uint64_t>(value), length))
        invalid_header(bytes);
    return length;
}

bool empty(py::handle data) { return data.is_none() || !tk::truthy(data); }

// handle.read(size): on a pyserial port through the one blocking wait on its
// descriptor, with the port's read time-out; on a port object without a
// descriptor of its own through its read().
py::object read_reply(py::handle handle, double timeout, std::size_t size) {
    return tk::serial_read_exact(handle, size, tk::Deadline(timeout));
}

// The port object on which the last exchange took its whole reply with
// nothing behind it: nothing of an abandoned reply can wait in its input.
// Any other port (a new one, or the same after an exchange that failed at any
// step) is cleared before a request.
bool known_clean(py::handle self, py::handle handle) {
    py::object clean = tk::optional_attr(self, "_cleanPort"_n);
    return clean && clean.ptr() == handle.ptr();
}

// Whether bytes wait in the port's input; a port that cannot tell counts as
// holding some, one without the property (no input count) as holding none.
bool input_waiting(py::handle handle) {
    try {
        py::object waiting = tk::optional_attr(handle, "in_waiting"_n);
        return waiting && tk::truthy(waiting);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        return true;
    }
}

// The reply taken whole, one JSON object, and nothing behind it: the next
// request needs no clearing of the input.
bool reply_whole(py::handle handle, py::handle body) {
    return codec::whole_object(bytes_view(body)) && !input_waiting(handle);
}

void log_exchange(py::handle log, py::handle self, py::handle format, py::handle payload) {
    tk::call_method(log, "debugSendRecv"_n, format, tk::get(self, "address"_n), payload);
}

}  // namespace

namespace IfmUsbCommDriver {

py::object init(py::handle self) {
    init_base<"UsbCommDriver">(self);
    init_base<"IfmCommDriver">(self);
    return py::none();
}

}  // namespace IfmUsbCommDriver

namespace IfmUsbSerialMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    init_base<"IfmUsbCommDriver">(self);
    tk::call_method(attr<"IfmMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, tk::integer<0>());
    tk::set(self, "_commAddr"_n, tk::get(self, "address"_n));
    tk::call_method(attr<"UsbSerialMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect);
    py::object commands = tk::get(attr<"IfmMasterDriver">(), "IfmMasterCommands"_n);
    tk::set(self, "commands"_n, tk::call(commands, self));

    probe_and_close(
        connect, [&](py::handle check) { tk::call_method(self, "connect"_n, options, check); },
        [&] { close_connected_probe(self, options); });
    tk::call_method(tk::get(attr<"IoddBaseDriver">(), "commonDrivers"_n), "addMasterDriver"_n,
                    tk::get(self, "address"_n), self);
    return py::none();
}

py::object getMasterInfo(py::handle self, py::handle noLock) {
    py::object address = tk::get(self, "address"_n);
    py::object sendRcv = tk::get(self, "_sendRcv"_n);
    py::object stat = master_stat(self);
    // A caller holding the lock: the tree, if still to be read, is read under it.
    if (tk::truthy(noLock))
        tk::call_method(tk::get(self, "baseDrv"_n), "_getTree"_n, address, sendRcv, stat, Py_None,
                        tk::integer<-1>(), Py_True);
    py::object tree = tk::call_method(self, "_getTree"_n);
    return IfmCommDriver::_getMasterInfo(address, tree, Py_None, sendRcv, stat, noLock);
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    return tk::call_method(self, "_getStatusEventAvailableDirect"_n, port);
}

py::object getLostDeviceInfo(py::handle self, py::handle port) {
    py::object lost = tk::optional_item(tk::get(self, "_lostDevice"_n), port);
    return lost ? lost : py::bool_(false);
}

py::object getStatusPdInvalid(py::handle, py::handle) { not_supported(); }

py::object _checkMasterComm(py::handle self, py::handle stat) {
    py::object time = ifm::now();
    if (!tk::compare(tk::get(self, "_eventCheckDisabled"_n), tk::integer<0>(), Py_EQ))
        return py::none();
    py::object quiet = ifm::minus(time, tk::get(self, "_lastEventCheckTime"_n));
    if (!tk::compare(quiet, tk::get(self, "minEventcheckTime"_n), Py_GE))
        return py::none();
    static PyObject* probeTimeout = PyFloat_FromDouble(2.0);
    tk::call_method(self, "_getTlg"_n, "/deviceinfo/serialnumber/getdata"_n, stat, Py_None, Py_None,
                    tk::integer<-1>(), Py_None, Py_False, probeTimeout);
    return py::none();
}

py::object _sendRcv(py::handle self, py::handle address, py::handle data, py::handle stat,
                    py::handle, py::handle noLock, py::handle, py::handle wait) {
    if (tk::truthy(noLock))
        return tk::call_own<"_sendRcvNoLock", &_sendRcvNoLock>(self, address, data, stat, wait);
    return tk::call_own<"_sendRcvLock", &_sendRcvLock>(self, address, data, stat, wait);
}

py::object _sendRcvLock(py::handle self, py::handle address, py::handle data, py::handle stat,
                        py::handle wait) {
    tk::Hold hold(tk::get(self, "_threadLock"_n));
    return tk::call_own<"_sendRcvNoLock", &_sendRcvNoLock>(self, address, data, stat, wait);
}

py::object _sendRcvNoLock(py::handle self, py::handle, py::handle data, py::handle stat,
                          py::handle wait) {
    tk::set(self, "_lastEventCheckTime"_n, ifm::now());
    py::object log = ifm::frame_logger();
    if (log) {
        py::object keep;
        std::string_view text = ifm::utf8(data, keep);
        log_exchange(log, self, "ifm-USB %s: send %s"_n,
                     text.find(",\"auth\":") == std::string_view::npos
                         ? tk::borrow(data)
                         : py::object(ifm::text_of(codec::without_auth(text))));
    }
    py::bytes request = frame(data);
    py::object handle = tk::get(self, "handle"_n);
    if (handle.is_none())
        tk::raise_pellisk<"MasterNotConnectedException">();

    // The exchange is a user of the port: a disconnect wakes its reads and
    // leaves the close to it.
    tk::FdUse use(handle);
    // Bytes left over from an abandoned reply are no answer to this request.
    // Until this exchange has its whole reply the port is not known clean.
    if (known_clean(self, handle))
        tk::set(self, "_cleanPort"_n, Py_None);
    else
        tk::call_method(handle, "reset_input_buffer"_n);
    try {
        tk::call_method(handle, "write"_n, request);
    } catch (py::error_already_set& e) {
        if (e.matches(serial_error("SerialException"_n)))
            tk::set(self, "_hasConnErr"_n, Py_True);
        throw;
    }
    tk::set(self, "_hasConnErr"_n, Py_False);
    if (tk::compare(wait, tk::integer<0>(), Py_GT))
        ifm::sleep(wait);

    py::object start = ifm::now();
    long retries = 0;
    long allowed = static_cast<long>(tk::as_int64(tk::get(self, "_recvRetries"_n)));
    // A port without a descriptor reads with its own time-out.
    const double timeout = tk::optional_attr(handle, "fd"_n) ? serial_read_timeout(handle) : 0.0;
    py::object header;
    for (;;) {
        header = read_reply(handle, timeout, codec::kHeaderSize);
        if (!empty(header))
            break;
        check_not_shut(handle);
        if (++retries >= allowed)
            break;
    }
    py::object body = py::bytes();
    bool whole = false;
    if (!empty(header)) {
        std::uint64_t length = body_length(header);
        if (length > 0)
            body = read_reply(handle, timeout, static_cast<std::size_t>(length));
        if (static_cast<std::uint64_t>(tk::length(body)) < length)
            check_not_shut(handle);
        else if (length > 0)
            whole = reply_whole(handle, body);
        if (!stat.is_none()) {
            tk::add_stat(stat, "receiveDuration"_n, ifm::minus(ifm::now(), start));
            tk::add_stat(stat, "receiveRepeats"_n, py::int_(retries));
        }
    }
    if (empty(body))
        tk::raise(serial_error("SerialTimeoutException"_n), "timed out"_n);
    if (log)
        log_exchange(log, self, "ifm-USB %s: recv %s"_n, body);
    if (whole)
        tk::set(self, "_cleanPort"_n, handle);
    return body;
}

py::object getDefaultEventCheckPeriod() { return py::float_(0.25); }
py::object getMinEventCheckPeriod() { return py::float_(0.15); }
py::object driverName() {
    return tk::call_method(attr<"IfmUsbSerialBaseDriver">(), "driverName"_n);
}
py::object getBaseDriverType() { return attr<"IfmUsbSerialBaseDriver">(); }
py::object getDriverType() { return attr<"IfmUsbSerial">(); }

}  // namespace IfmUsbSerialMasterDriver

}  // namespace velmora::vendor
