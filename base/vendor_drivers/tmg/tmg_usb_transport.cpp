// TmgUsbSerialMasterDriver: TMG frames over the serial byte stream: one
// exchange, the locked and unlocked send and receive, the receiver that cuts
// frames, steps over bytes that begin none, files event and stream frames on
// the way and judges replies with the master's reply book (late replies of
// requests given up skipped, or held while in doubt), the stream probe.
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"
#include "vendor_drivers/port_device.h"
#include "vendor_drivers/replies.h"

#include "toolkit/blocking.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

constexpr std::uint8_t kInfoHead[] = {0x14, 0x00, tmg::kMarker, tmg::code::kMasterInfo};
constexpr std::size_t kGreedyRead = 1024;  // a read before the frame length is known

// `logger`: exchange_logger(), asked once per exchange.
void log_frame(py::handle logger, py::handle self, py::handle format, py::handle frame) {
    if (logger)
        tk::call_method(logger, "debugSendRecv"_n, format, address(self), frame);
}

// The open serial port of the master; a port never opened or closed is
// refused before any byte is written or read.
py::object open_port(py::handle self) {
    py::object handle = tk::get(self, "handle"_n);
    if (handle.is_none())
        tk::raise_pellisk<"MasterNotConnectedException">();
    return handle;
}

namespace rp = vendor::replies;

// The reply record of the master's exchanges on `handle`, its serial port.
rp::Record& record_of(py::handle self, py::handle handle, py::object& keep) {
    return usb_record(self, handle, keep);
}

// A stream out of step (an exchange ended where no frame ends) starts the next
// request from an empty stream.
void start_clean(py::handle self, py::handle handle, rp::Record& r) {
    if (!r.broken)
        return;
    tk::set(self, "nextdata"_n, py::bytes());
    tk::call_method(handle, "reset_input_buffer"_n);
    r.broken = false;
    r.older = 0;
}

// The longest one receive of a request waits: the read time-out times the
// receive retries (a port that waits for ever: no end).
double receive_time(py::handle self, py::handle handle) {
    const double timeout = serial_read_timeout(handle);
    if (timeout < 0)
        return std::numeric_limits<double>::infinity();
    return timeout * static_cast<double>(tk::as_int64(tk::get(self, "_recvRetries"_n)));
}

// A negative confirmation that is neither the master's refusal of the
// request nor an IO-Link error.
bool out_of_step(py::handle request, py::handle tail) {
    Buffer req(request), err(tail);
    std::optional<std::uint8_t> port;
    if (req.view().size() > 4)
        port = req.view()[4];
    return tmg::negative(err.view(), port) == tmg::Negative::Unexpected;
}

void skipped(py::handle self, py::handle format, py::handle frame) {
    log("warning"_n, format, {address(self), repr_text(frame)});
}

// An event frame into the event buffers; one that cannot be processed is
// logged and skipped, and the receive goes on.
void file_event(py::handle self, py::handle ret, View frame) {
    if (!tmg::processable(frame, tmg::Kind::Event, true)) {
        skipped(self, "TMG-USB %s: unusable event frame skipped: %s"_n, ret);
        return;
    }
    try {
        tk::call_method(self, "_processEventTmg"_n, ret);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        log("warning"_n, "TMG-USB %s: event frame skipped: %s (%s)"_n,
            {address(self), repr_text(ret), e.value()});
    }
}

// At most n bytes, as soon as there are any, or none when `wait` passes
// first (a disconnect meanwhile ends it with ConnectionAbortedError); a port
// object without a descriptor of its own reads through its read().
py::object read_port(py::handle handle, std::size_t n, const tk::Deadline& wait) {
    return tk::serial_read_some(handle, n, wait);
}

// The bytes of one receive: those carried over in `nextdata` from the last
// receive and those read now; the first `older` of them came before the
// request in flight went out. keep() puts back what is not handed out.
class Carry {
public:
    Carry(py::handle self, rp::Record& record) : self_(self), record_(record) {
        py::object carried = tk::get(self, "nextdata"_n);
        Buffer buf(carried);
        reader = tmg::FrameReader(buf.view(), record.older);
        kept_ = !PyBytes_CheckExact(carried.ptr()) || PyBytes_GET_SIZE(carried.ptr()) > 0;
    }

    void keep() {
        record_.older = reader.older_count();
        const View held = reader.held();
        if (held.empty() && !kept_)
            return;
        tk::set(self_, "nextdata"_n, bytes(held));
        kept_ = !held.empty();
    }

    tmg::FrameReader reader;

private:
    py::handle self_;
    rp::Record& record_;
    bool kept_;  // nextdata holds bytes
};

// A late reply of a request given up, or a reply older than the request in
// flight, on its way out.
void skip_stale(py::handle self, py::handle frame) {
    log("debug"_n, "TMG-USB %s: stale reply skipped: %s"_n, {address(self), repr_text(frame)});
}

// Bytes that begin no frame, on their way out.
void dropped(py::handle self, View bytes_) {
    log("debug"_n, "TMG-USB %s: bytes out of step dropped: %s"_n,
        {address(self), repr_text(bytes(bytes_))});
}

// Brings the head of the reader to a frame start: drops the bytes that cannot
// begin a frame, and the first byte of a reply begun before the request in
// flight went out, unless it is whole or the late reply of a request owed one
// (its frame is then dropped whole once its rest is in). `judged`: that look
// was taken for the head as it is.
void settle(py::handle self, tmg::FrameReader& reader, rp::Book& book, bool& judged) {
    for (;;) {
        if (const std::size_t n = reader.out_of_step()) {
            dropped(self, reader.held().first(n));
            reader.drop(n);
            judged = false;
        }
        if (judged || !reader.older() || !reader.at_frame() || reader.size() <= tmg::kHeader ||
            tmg::kind(reader.held()) != tmg::Kind::Reply)
            return;
        judged = true;
        if (reader.complete() || book.owed_by(reader.frame(), rp::now()))
            return;
        dropped(self, reader.held().first(1));
        reader.drop(1);
        judged = false;
    }
}

// How the reply taken ends its request in the book: a request of one reply
// is answered; a frame of another request taken for it (tmg::stray) leaves it
// owed its own reply, a spoiled one (no frame, another port) was its reply.
// The reply held, if any, goes.
void end_request(py::handle self, rp::Book& book, View reply, bool taken) {
    if (book.holding())
        skip_stale(self, bytes(book.held()));
    const View request = book.request();
    if (!taken && tmg::stray(request, reply))
        book.give_up(rp::now());
    else if (tmg::one_reply(request))
        book.answered();
}

// The held reply, no second one having come while the receive waited: the
// answer after all. The requests it may also have answered are owed no more
// (their replies would have come before it), the one in flight stays owed
// once, in doubt.
py::bytes take_held(rp::Book& book) {
    const double now = rp::now();
    const rp::Bytes reply = book.take_held(now);
    book.settle_all(reply, now);
    return bytes(reply);
}

// One frame that is the caller's business. The receive has one deadline:
// event and stream frames on the way neither restart it nor its count of
// empty reads, so a master that keeps sending them and never answers ends
// the call with the time-out as a silent one does. A port with the read
// time-out 0 reads what has come and ends with its empty reads. Replies are
// judged by the master's reply book: one begun before the request went out
// answers nothing; one that may be the late reply of a request owed one is
// held until a second one shows it to be late, or the wait ends (the receive's
// own, or the hold's) with no further frame begun: then it is the answer. A
// time-out, or any failure, gives the request up. `done`, when given, gets
// the clock reading that ended the read of the frame returned (none when its
// bytes were in already or nothing was charged): the end of the exchange too.
py::object receive(py::handle self, py::handle stat, bool readStream, py::handle logger,
                   py::object* done = nullptr) {
    py::object handle = open_port(self);
    py::object keep;
    rp::Record& record = record_of(self, handle, keep);
    rp::Book& book = record.book;
    py::object started = now();  // also the start of the first frame's wait
    tk::set(self, "_lastEventCheckTime"_n, started);
    const bool charge = !stat.is_none() && tk::truthy(stat);
    const long retries = static_cast<long>(tk::as_int64(tk::get(self, "_recvRetries"_n)));
    const double timeout = serial_read_timeout(handle);
    const bool bounded = timeout != 0;
    const tk::Deadline deadline(timeout * static_cast<double>(retries));
    const bool mayHold = !readStream && tmg::one_reply(book.request());
    Carry carry(self, record);
    tmg::FrameReader& reader = carry.reader;
    long empty = 0;       // empty reads of the whole receive
    bool judged = false;  // settle() looked at the head as it is
    bool clean = false;   // a time-out with no byte of a frame: the stream is in step
    bool replied = false;  // a reply of the master came, of whatever request
    try {
        for (;;) {
            settle(self, reader, book, judged);
            bool expired = false;  // the deadline, not the empty reads, ended the frame
            py::object end;        // the clock reading that ended this frame's read
            if (!reader.complete()) {
                py::object start = started ? std::move(started) : now();
                long repeats = 0;
                while (empty < retries && !(expired = bounded && deadline.passed())) {
                    double wait = timeout < 0 ? -1.0
                                  : bounded   ? std::min(timeout, deadline.left())
                                              : 0.0;
                    if (book.holding() && reader.size() == 0) {
                        // The hold ends with the entries its reply answers.
                        const double hold = book.hold_until() - rp::now();
                        if (hold <= 0)
                            break;
                        wait = wait < 0 ? hold : std::min(wait, hold);
                    }
                    // Until the length is in, a read takes whatever has come (one
                    // read, no count of waiting bytes first); the bytes behind the
                    // frame are carried over as before.
                    std::size_t n = reader.wanted(reader.length_known() ? 0 : kGreedyRead);
                    py::object data =
                        read_port(handle, n, wait < 0 ? tk::Deadline::none() : tk::Deadline(wait));
                    if (data.is_none() || !tk::truthy(data)) {
                        ++repeats;
                        ++empty;
                        continue;
                    }
                    Buffer got(data);
                    reader.feed(got.view());
                    settle(self, reader, book, judged);
                    if (reader.complete())
                        break;
                }
                if (charge) {
                    end = now();
                    tk::add_stat(stat, "receiveDuration"_n,
                                 tk::steal(PyNumber_Subtract(end.ptr(), start.ptr())));
                    tk::add_stat(stat, "receiveRepeats"_n, py::int_(repeats));
                }
            }
            started = py::object();
            if (!reader.complete()) {
                // The bytes received for this frame are dropped.
                const std::size_t got = reader.size(), expected = reader.expected();
                reader.clear();
                carry.keep();
                if (got == 0 && book.holding()) {
                    if (done)
                        *done = std::move(end);
                    return take_held(book);
                }
                clean = got == 0;
                auto timed_out = [] {
                    tk::raise(attr<"serial">().attr("SerialTimeoutException"_n), "timed out"_n);
                };
                if (clean && !replied)
                    tk::unanswered(self, {}, timed_out);  // no answer at all
                if (got == 0 || expired)
                    timed_out();
                tk::raise_pellisk<"DriverException">(tk::concat(
                    {"TMG-USB "_n, tk::str_of(address(self)), ": not enough data received ("_n,
                     tk::str_of(py::int_(got)), "/"_n, tk::str_of(py::int_(expected)), ")"_n}));
            }
            const View frame = reader.frame();
            py::bytes ret = bytes(frame);
            const tmg::Kind k = tmg::kind(frame);
            const bool older = reader.older();
            const bool info_behind =
                reader.rest().size() >= sizeof kInfoHead &&
                std::equal(std::begin(kInfoHead), std::end(kInfoHead), reader.rest().begin());
            reader.drop(frame.size());
            judged = false;
            log_frame(logger, self, "TMG-USB %s: recv %s"_n, ret);
            Buffer taken(ret);
            switch (k) {
                case tmg::Kind::Event: file_event(self, ret, taken.view()); continue;
                case tmg::Kind::Stream:
                    if (!tmg::processable(taken.view(), tmg::Kind::Stream, true)) {
                        skipped(self, "TMG-USB %s: unusable stream frame skipped: %s"_n, ret);
                        continue;
                    }
                    if (readStream) {
                        carry.keep();
                        if (done)
                            *done = std::move(end);
                        return ret;
                    }
                    if (!tk::get(self, "_pdTimer"_n).is_none()) {
                        py::object queue = tk::get(self, "_pdStreamBuffer"_n);
                        if (!queue.is_none())
                            tk::call_method(queue, "put"_n, ret);
                    }
                    continue;
                case tmg::Kind::Reply: break;
            }
            // A reply begun before the request went out answers no request sent
            // since; one begun after is judged against the request in flight and
            // the requests owed a reply.
            if (older) {
                book.older(taken.view(), rp::now());
                skip_stale(self, ret);
                continue;
            }
            replied = true;
            rp::Judgement j = book.judge(taken.view(), rp::now(), {}, mayHold);
            if (j.late)
                skip_stale(self, bytes(*j.late));
            switch (j.verdict) {
                case rp::Verdict::Hold: continue;
                case rp::Verdict::Late: skip_stale(self, ret); continue;
                case rp::Verdict::Take: end_request(self, book, taken.view(), true); break;
                // Taken all the same: the exchange fails with it.
                case rp::Verdict::Stray: end_request(self, book, taken.view(), false); break;
            }
            carry.keep();
            if (info_behind)
                tk::raise_pellisk<"DriverException">(tk::concat(
                    {"Receive failed: next = "_n, repr_text(tk::get(self, "nextdata"_n))}));
            if (done)
                *done = std::move(end);
            return ret;
        }
    } catch (...) {
        tk::pass_forced_unwind();
        // The request is given up: its reply may still come. Unless nothing of a
        // frame had come, the stream is out of step.
        tk::quietly([&] {
            carry.keep();
            record.broken = record.broken || !clean;
            book.give_up(rp::now());
        });
        throw;
    }
}

// The write of the hook _sendTMGdata, with the frame logger of the exchange.
py::object usb_send(py::handle self, py::handle data, py::handle wait, py::handle logger);

}  // namespace

namespace TmgUsbSerialMasterDriver {

py::object _processTMG(py::handle self, py::handle data, py::handle stat, py::handle confCode,
                       py::handle wait, py::handle raiseErr, py::handle errStr, py::handle iodd,
                       py::handle retPort, py::handle noLock) {
    py::object request = frame_bytes(data);
    py::object conf = expected_code(request, confCode);
    py::object frame =
        tk::truthy(noLock)
            ? tk::call_own<"_sendTMGnoLock", &_sendTMGnoLock>(self, request, stat, wait)
            : tk::call_own<"_sendTMG", &_sendTMG>(self, request, stat, wait);
    py::object reply;
    try {
        reply = tk::call_own<"_processTMGmsg", &_processTMGmsg>(self, frame, conf, retPort);
    } catch (py::error_already_set&) {
        tk::quietly([&] { abandon_stream(self); });
        throw;
    }
    if (tk::item(reply, 0).is_none()) {
        // No confirmation and no refusal of this request: out of step.
        if (out_of_step(request, tk::item(reply, 1)))
            abandon_stream(self);
        if (tk::truthy(raiseErr)) {
            if (!errStr.is_none() && tk::truthy(errStr))
                driver_error(errStr);
            raise_negative(address(self), request, tk::item(reply, 1), iodd);
        }
    }
    return reply;
}

py::object _sendTMG(py::handle self, py::handle bytesdata, py::handle stat, py::handle wait) {
    tk::Hold hold(tk::get(self, "_threadLock"_n));
    return tk::call_own<"_sendTMGnoLock", &_sendTMGnoLock>(self, bytesdata, stat, wait);
}

py::object _sendTMGnoLock(py::handle self, py::handle bytesdata, py::handle stat, py::handle wait) {
    // One look at the logger serves the write and the receive when both are
    // this class's own.
    const py::object logger = exchange_logger();
    auto write = [&logger](py::handle s, py::handle d, py::handle w) {
        return usb_send(s, d, w, logger);
    };
    // The reading that ends the receive of the reply ends the exchange too.
    py::object done;
    auto read = [&logger, &done](py::handle s, py::handle st) {
        return receive(s, st, false, logger, &done);
    };
    py::object start = now();
    tk::call_own_or<"_sendTMGdata", &_sendTMGdata>(self, write, bytesdata, wait);
    py::object frame = tk::call_own_or<"_recvTMG", &_recvTMG>(self, read, stat);
    if (!stat.is_none() && tk::truthy(stat))
        tk::add_stat(stat, "sendReceiveDuration"_n,
                     done ? tk::steal(PyNumber_Subtract(done.ptr(), start.ptr())) : since(start));
    return frame;
}

}  // namespace TmgUsbSerialMasterDriver

namespace {

py::object usb_send(py::handle self, py::handle data, py::handle wait, py::handle logger) {
    py::object handle = open_port(self);
    // A master this thread's teardown found silent is sent nothing more.
    if (tk::found_silent(self))
        tk::refuse_silent(self, {},
                          tk::concat({"TMG-USB "_n, tk::str_of(address(self)), " "_n,
                                      tk::str_of(tk::call_method(frame_bytes(data), "hex"_n))}));
    log_frame(logger, self, "TMG-USB %s: send %s"_n, data);
    py::object keep;
    rp::Record& record = record_of(self, handle, keep);
    start_clean(self, handle, record);
    py::object frame = frame_bytes(data);
    // In flight from its first byte on: what was carried over and what waits in
    // the input came before it.
    record.older = static_cast<std::size_t>(tk::length(tk::get(self, "nextdata"_n))) +
                   serial_bytes_waiting(handle);
    {
        Buffer request(frame);
        record.book.sent(request.view(), rp::now(), receive_time(self, handle));
    }
    try {
        tk::call_method(handle, "write"_n, frame);
    } catch (py::error_already_set& e) {
        py::object serialError = attr<"serial">().attr("SerialException"_n);
        if (e.matches(serialError))
            tk::set(self, "_hasConnErr"_n, Py_True);
        // Some of it may have gone out.
        tk::quietly([&] { abandon_stream(self); });
        throw;
    }
    tk::set(self, "_hasConnErr"_n, Py_False);
    if (PyFloat_CheckExact(wait.ptr()) ? PyFloat_AS_DOUBLE(wait.ptr()) > 0
                                       : tk::compare(wait, tk::integer<0>(), Py_GT))
        sleep(wait);
    return py::none();
}

}  // namespace

namespace TmgUsbSerialMasterDriver {

py::object _sendTMGdata(py::handle self, py::handle data, py::handle wait) {
    return usb_send(self, data, wait, exchange_logger());
}

py::object _recvTMG(py::handle self, py::handle stat, py::handle readStream) {
    return receive(self, stat, tk::truthy(readStream), exchange_logger());
}

py::object _processTMGmsg(py::handle, py::handle ret, py::handle confCode, py::handle retPort) {
    py::handle port = retPort.is_none() ? py::handle(Py_False) : retPort;
    return check_confirmation(ret, confCode, port);
}

py::object _hasData(py::handle self) {
    py::object queue = tk::call_method(self, "getStreamBuffer"_n);
    if (!queue.is_none() && !tk::truthy(tk::call_method(queue, "empty"_n))) {
        py::object frame = tk::call_method(queue, "get_nowait"_n);
        return py::make_tuple(tk::length(frame), frame);
    }
    Py_ssize_t n = tk::length(tk::get(self, "nextdata"_n));
    py::object handle = tk::get(self, "handle"_n);
    if (!handle.is_none())
        n += static_cast<Py_ssize_t>(serial_bytes_waiting(handle));
    return py::make_tuple(n, py::none());
}

}  // namespace TmgUsbSerialMasterDriver

}  // namespace velmora::vendor
