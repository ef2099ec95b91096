// IfmUsbCommDriver, IfmUsbSerialMasterDriver: the ifm master logic over a USB
// virtual serial port, every request framed (marker, length, JSON body).
#include "vendor_drivers/ifm/codec/ifm_frame.h"
#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_util.h"
#include "vendor_drivers/port_device.h"
#include "vendor_drivers/replies.h"
#include "toolkit/blocking.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace velmora::vendor {

namespace {

namespace codec = velmora::ifm;
using replies::View;

py::object serial_error(py::handle name) { return tk::sysattr("serial"_n, name); }

// A read that came back short: when a disconnect woke it (the port shut
// down), the exchange ends with ConnectionAbortedError instead of reading on.
void check_not_shut(py::handle handle) { tk::FdUse again(handle); }

// The request framed: header and ASCII body in one byte string. A request
// text as the codec writes it carries a number of its own in "cid" (the
// master echoes it in its reply; codec::own_number_field); `number` is none
// for any other text. A request text that is not ASCII fails here, before
// anything is written.
struct Request {
    py::bytes frame;
    replies::Number number;

    View body() const {
        return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(frame.ptr())) +
                    codec::kHeaderSize,
                static_cast<std::size_t>(PyBytes_GET_SIZE(frame.ptr())) - codec::kHeaderSize};
    }
};

Request frame(py::handle request, replies::Book* book) {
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
    const std::string_view text(data, size);
    Request out;
    codec::CidField cid{size, size};  // the text's own number, replaced by `digits`
    std::string digits;
    if (std::optional<codec::CidField> own = book ? codec::own_number_field(text) : std::nullopt) {
        cid = *own;
        out.number = book->next_number(codec::number_after);
        digits = std::to_string(*out.number);
    }
    const std::size_t length = size - (cid.end - cid.begin) + digits.size();
    std::string header = codec::frame_header(length);
    out.frame = tk::steal(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(codec::kHeaderSize + length)));
    char* at = PyBytes_AS_STRING(out.frame.ptr());
    std::memcpy(at, header.data(), codec::kHeaderSize);
    at += codec::kHeaderSize;
    std::memcpy(at, data, cid.begin);
    std::memcpy(at + cid.begin, digits.data(), digits.size());
    std::memcpy(at + cid.begin + digits.size(), data + cid.end, size - cid.end);
    return out;
}

std::string_view bytes_view(py::handle data) {
    if (!PyBytes_Check(data.ptr()))
        return {};
    return {PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()))};
}

View span_of(std::string_view bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

py::bytes bytes_of(std::string_view bytes) {
    return tk::steal(
        PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

// The request number a reply echoes in "cid"; none where it carries none our
// requests could have (the family's `Answers` judges those).
replies::Number reply_number(std::string_view body) {
    std::optional<codec::ReplyCid> cid = codec::reply_cid(body);
    if (!cid || !cid->value || *cid->value < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(*cid->value);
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

// How many bytes wait in the port's input: none without the property (no
// input count), none either when the port cannot tell (then cleared).
std::size_t input_waiting(py::handle handle) {
    try {
        return serial_bytes_waiting(handle);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_AttributeError))
            return 0;
        if (!e.matches(PyExc_Exception))
            throw;
    }
    tk::call_method(handle, "reset_input_buffer"_n);
    return 0;
}

void dropped(py::handle self, py::handle format, std::string_view bytes) {
    if (py::object log = ifm::logger())
        tk::call_method(log, "debug"_n, format, tk::get(self, "address"_n), bytes_of(bytes));
}

void dropped_reply(py::handle self, replies::Verdict verdict, std::string_view body) {
    dropped(self,
            verdict == replies::Verdict::Late ? "ifm-USB %s: late reply dropped: %s"_n
                                              : "ifm-USB %s: reply of no request dropped: %s"_n,
            body);
}

// The bytes an exchange reads from the port. Before the request goes out,
// everything waiting is older than it (drain); after, the receive takes
// headers and bodies. A frame begun before the request is carried into the
// receive and judged older there. While the stream is out of step (an
// exchange ended where no frame ends) the bytes before a frame start are
// dropped.
class Inbox {
public:
    Inbox(py::handle self, py::handle port, replies::Record& record)
        : self_(self), port_(port), record_(record) {}

    void drain(replies::Book& book) {
        const std::size_t waiting = input_waiting(port_);
        if (waiting == 0)
            return;
        py::bytes got = tk::serial_read_exact(port_, waiting, tk::Deadline(0));
        std::string_view bytes = bytes_view(got);
        while (!bytes.empty()) {
            const std::size_t start = codec::frame_start(bytes);
            if (start > 0)
                dropped(self_, "ifm-USB %s: bytes out of step dropped: %s"_n,
                        bytes.substr(0, start));
            bytes.remove_prefix(start);
            record_.broken = bytes.empty();
            if (bytes.empty())
                return;
            codec::Header header = codec::parse_header(bytes);
            if (bytes.size() < codec::kHeaderSize ||
                bytes.size() - codec::kHeaderSize < header.length) {
                carry_ = bytes;  // its rest comes after the request
                older_ = true;
                // A header not whole yet may begin no frame after all.
                record_.broken = bytes.size() < codec::kHeaderSize;
                return;
            }
            const std::string_view body = bytes.substr(codec::kHeaderSize, header.length);
            const replies::Verdict verdict =
                book.older(span_of(body), replies::now(), reply_number(body));
            dropped_reply(self_, verdict, body);
            bytes.remove_prefix(codec::kHeaderSize + header.length);
        }
    }

    // A header: up to its 12 bytes, or nothing when `wait` passes first. When
    // `wait` is cut short of the port's time-out `full`, a header begun by
    // then is read on for `full`. Out of step, bytes that begin no frame are
    // dropped first.
    py::bytes header(double wait, double full, bool cutShort) {
        tk::Deadline deadline(wait);
        for (;;) {
            py::bytes got = take(codec::kHeaderSize, deadline);
            if (cutShort && !record_.broken && !empty(got) &&
                bytes_view(got).size() < codec::kHeaderSize) {
                carry_ = bytes_view(got);
                return take(codec::kHeaderSize, tk::Deadline(full));
            }
            if (!record_.broken || empty(got))
                return got;
            std::string_view bytes = bytes_view(got);
            const std::size_t start = codec::frame_start(bytes);
            if (start > 0) {
                dropped(self_, "ifm-USB %s: bytes out of step dropped: %s"_n,
                        bytes.substr(0, start));
                older_ = false;  // what was carried begins no frame
            }
            if (start == 0 && bytes.size() == codec::kHeaderSize) {
                record_.broken = false;
                return got;
            }
            carry_ = bytes.substr(start);
            if (deadline.passed())
                return py::bytes();
        }
    }

    py::bytes body(std::size_t size, double wait) { return take(size, tk::Deadline(wait)); }

    // Whether the master sent anything since the request went out.
    bool heard() const { return heard_; }

    // Whether the frame taken last began before the request went out.
    bool older() {
        const bool was = older_;
        older_ = false;
        return was;
    }

private:
    // `size` bytes, those carried first, or fewer when the deadline passes.
    py::bytes take(std::size_t size, const tk::Deadline& deadline) {
        if (carry_.empty())
            return read(size, deadline);
        if (carry_.size() >= size) {
            py::bytes out = bytes_of(std::string_view(carry_).substr(0, size));
            carry_.erase(0, size);
            return out;
        }
        py::bytes more = read(size - carry_.size(), deadline);
        carry_ += bytes_view(more);
        py::bytes out = bytes_of(carry_);
        carry_.clear();
        return out;
    }

    py::bytes read(std::size_t size, const tk::Deadline& deadline) {
        py::bytes got = tk::serial_read_exact(port_, size, deadline);
        heard_ = heard_ || !empty(got);
        return got;
    }

    py::handle self_;
    py::handle port_;
    replies::Record& record_;
    std::string carry_;
    bool older_ = false;
    bool heard_ = false;
};

// The exchange's end in the book: unless it says otherwise, the request was
// given up (a time-out, or any failure after it went out).
struct Given {
    replies::Book& book;
    bool ended = false;
    ~Given() {
        if (!ended)
            book.give_up(replies::now());
    }
};

// A master this thread's teardown found silent is sent nothing more: the
// request is refused, named in the log by its "adr".
void refuse_if_silent(py::handle self, const Request& request) {
    if (!tk::found_silent(self))
        return;
    const View body = request.body();
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    const std::optional<std::string_view> adr = codec::request_adr(text);
    tk::refuse_silent(self, {},
                      tk::concat({"ifm-USB "_n, tk::str_of(tk::get(self, "address"_n)), " "_n,
                                  ifm::text_of(adr.value_or("request"))}));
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
    py::object handle = tk::get(self, "handle"_n);
    py::object keep;
    replies::Record* record =
        handle.is_none() ? nullptr : &replies::record(self, &codec::answers, keep, handle);
    std::optional<replies::Turn> turn;
    if (record)
        turn.emplace(*record);
    Request request = frame(data, record ? &record->book : nullptr);
    refuse_if_silent(self, request);
    if (log) {
        std::string_view view = bytes_view(request.frame).substr(codec::kHeaderSize);
        // A body that is no ASCII text (bytes given by the caller) is logged as bytes.
        PyObject* decoded =
            PyUnicode_DecodeASCII(reinterpret_cast<const char*>(request.body().data()),
                                  static_cast<Py_ssize_t>(request.body().size()), nullptr);
        if (!decoded)
            PyErr_Clear();
        py::object text = decoded ? tk::steal(decoded) : py::object(bytes_of(view));
        log_exchange(log, self, "ifm-USB %s: send %s"_n,
                     view.find(",\"auth\":") == std::string_view::npos
                         ? text
                         : py::object(ifm::text_of(codec::without_auth(view))));
    }
    if (!record)
        tk::raise_pellisk<"MasterNotConnectedException">();
    replies::Book& book = record->book;

    // The exchange is a user of the port: a disconnect wakes its reads and
    // leaves the close to it.
    tk::FdUse use(handle);
    const long allowed =
        std::max(1L, static_cast<long>(tk::as_int64(tk::get(self, "_recvRetries"_n))));
    // A port without a descriptor reads with its own time-out.
    const double portTimeout = serial_read_timeout(handle);
    const double timeout = tk::optional_attr(handle, "fd"_n) ? portTimeout : 0.0;
    // Header reads and the body read.
    const double receiveTime = std::max(portTimeout, 0.0) * static_cast<double>(allowed + 1);
    // What waits in the port came before this request: no answer to it.
    Inbox in(self, handle, *record);
    in.drain(book);
    book.sent(request.body(), replies::now(), receiveTime, request.number);
    Given given{book};
    try {
        tk::call_method(handle, "write"_n, request.frame);
    } catch (py::error_already_set& e) {
        if (e.matches(serial_error("SerialException"_n)))
            tk::set(self, "_hasConnErr"_n, Py_True);
        throw;
    }
    tk::set(self, "_hasConnErr"_n, Py_False);
    if (tk::compare(wait, tk::integer<0>(), Py_GT))
        ifm::sleep(wait);

    py::object start = ifm::now();
    // The whole receive, frames of other requests included (none on a port
    // that reads without a time-out).
    const tk::Deadline receive(portTimeout < 0 ? -1.0 : receiveTime);
    long retries = 0;
    py::object body = py::bytes();
    bool framed = false;  // a header came
    for (;;) {
        // While a reply is held, the wait for a second one ends with the
        // entries it may answer.
        double wait_for = timeout;
        bool cutShort = false;
        if (book.holding()) {
            const double left = std::max(book.hold_until() - replies::now(), 0.0);
            cutShort = timeout < 0 || left < timeout;
            if (cutShort)
                wait_for = left;
        }
        py::bytes header = in.header(wait_for, timeout, cutShort);
        if (empty(header)) {
            check_not_shut(handle);
            const bool held_out = book.holding() && replies::now() >= book.hold_until();
            if (!held_out && ++retries < allowed && !receive.passed())
                continue;
            if (book.holding()) {
                std::vector<std::uint8_t> held = book.take_held(replies::now());
                body = bytes_of(
                    std::string_view(reinterpret_cast<const char*>(held.data()), held.size()));
                given.ended = true;
            }
            break;
        }
        framed = true;
        std::uint64_t length = 0;
        try {
            length = body_length(header);
        } catch (py::error_already_set&) {
            record->broken = true;
            throw;
        }
        py::bytes got =
            length > 0 ? in.body(static_cast<std::size_t>(length), timeout) : py::bytes();
        const std::string_view bytes = bytes_view(got);
        const bool cut = bytes.size() < length;
        if (cut) {
            check_not_shut(handle);
            record->broken = true;
        } else if (!codec::whole_object(bytes)) {
            record->broken = true;  // the frame may have ended before the object
        }
        if (in.older()) {
            dropped_reply(self, book.older(span_of(bytes), replies::now(), reply_number(bytes)),
                          bytes);
            continue;
        }
        if (bytes.empty()) {
            body = got;  // an empty body: timed out
            break;
        }
        replies::Judgement judged =
            book.judge(span_of(bytes), replies::now(), reply_number(bytes), !cut);
        if (judged.late)
            dropped(self, "ifm-USB %s: late reply dropped: %s"_n,
                    std::string_view(reinterpret_cast<const char*>(judged.late->data()),
                                     judged.late->size()));
        if (judged.verdict == replies::Verdict::Take) {
            book.answered();
            given.ended = true;
            body = got;
            break;
        }
        if (judged.verdict != replies::Verdict::Hold)
            dropped_reply(self, judged.verdict, bytes);
        if (receive.passed() && !book.holding())
            break;
    }
    if (framed && !stat.is_none()) {
        tk::add_stat(stat, "receiveDuration"_n, ifm::minus(ifm::now(), start));
        tk::add_stat(stat, "receiveRepeats"_n, py::int_(retries));
    }
    if (empty(body)) {
        auto timed_out = [] { tk::raise(serial_error("SerialTimeoutException"_n), "timed out"_n); };
        if (!in.heard())
            tk::unanswered(self, {}, timed_out);  // no answer at all
        timed_out();
    }
    if (log)
        log_exchange(log, self, "ifm-USB %s: recv %s"_n, body);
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
