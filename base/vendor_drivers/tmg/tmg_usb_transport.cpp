// TmgUsbSerialMasterDriver: TMG frames over the serial byte stream: one
// exchange, the locked and unlocked send and receive, the receiver that cuts
// frames, files event and stream frames on the way and skips late replies of
// requests given up, the stream probe.
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"
#include "vendor_drivers/port_device.h"

#include "toolkit/blocking.h"

#include <algorithm>
#include <iterator>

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

// After a failed receive the stream may hold the rest of a broken frame or
// a late reply: the next request starts from an empty stream.
void mark_broken(py::handle self) { tk::set(self, "_recvBroken"_n, Py_True); }

void drop_stale(py::handle self, py::handle handle) {
    py::object broken = tk::optional_attr(self, "_recvBroken"_n);
    if (!broken || !tk::truthy(broken))
        return;
    tk::set(self, "nextdata"_n, py::bytes());
    tk::call_method(handle, "reset_input_buffer"_n);
    tk::set(self, "_recvBroken"_n, Py_False);
}

std::size_t bytes_waiting(py::handle handle) {
    return static_cast<std::size_t>(tk::as_int64(tk::get(handle, "in_waiting"_n)));
}

// The requests this master's transport gave up.
py::object given_up(py::handle self) {
    py::object given = tk::optional_attr(self, "_tmgGivenUp"_n);
    if (!given || !PyList_Check(given.ptr())) {
        given = py::list();
        tk::set(self, "_tmgGivenUp"_n, given);
    }
    return given;
}

py::object in_flight(py::handle self) {
    py::object request = tk::optional_attr(self, "_tmgRequest"_n);
    return request ? request : py::none();
}

// A receive that failed: the stream is out of step, and the request in
// flight is given up; a reply to it that turns up later is no answer to any
// other request.
void give_up(py::handle self) {
    mark_broken(self);
    keep_given_up(given_up(self), in_flight(self));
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
py::object read_port(py::handle handle, bool, std::size_t n, const tk::Deadline& wait) {
    return tk::serial_read_some(handle, n, wait);
}

// One frame that is the caller's business. The receive has one deadline:
// event and stream frames on the way neither restart it nor its count of
// empty reads, so a master that keeps sending them and never answers ends
// the call with the time-out as a silent one does. `done`, when given, gets
// the clock reading that ended the read of the frame returned (none when its
// bytes were in already or nothing was charged): the end of the exchange too.
py::object receive(py::handle self, py::handle stat, bool readStream, py::handle logger,
                   py::object* done = nullptr) {
    py::object handle = open_port(self);
    py::object started = now();  // also the start of the first frame's wait
    tk::set(self, "_lastEventCheckTime"_n, started);
    const bool charge = !stat.is_none() && tk::truthy(stat);
    const long retries = static_cast<long>(tk::as_int64(tk::get(self, "_recvRetries"_n)));
    const double timeout = serial_read_timeout(handle);
    const tk::Deadline deadline(timeout * static_cast<double>(retries));
    const bool direct = static_cast<bool>(tk::optional_attr(handle, "fd"_n));
    long empty = 0;  // empty reads of the whole receive
    for (;;) {
        py::object carried = tk::get(self, "nextdata"_n);
        Buffer carry(carried);
        tmg::FrameReader reader(carry.view());
        if (!PyBytes_CheckExact(carried.ptr()) || PyBytes_GET_SIZE(carried.ptr()) > 0)
            tk::set(self, "nextdata"_n, py::bytes());
        bool expired = false;  // the deadline, not the empty reads, ended the frame
        py::object end;        // the clock reading that ended this frame's read
        if (!reader.complete()) {
            py::object start = started ? std::move(started) : now();
            long repeats = 0;
            while (empty < retries && !(expired = deadline.passed())) {
                // Until the length is in, a descriptor read takes whatever has
                // come (one read, no count of waiting bytes first); the bytes
                // behind the frame are carried over as before.
                std::size_t n = reader.wanted(
                    reader.length_known() ? 0 : (direct ? kGreedyRead : bytes_waiting(handle)));
                py::object data =
                    read_port(handle, direct, n,
                              timeout < 0 ? tk::Deadline::none()
                                          : tk::Deadline(std::min(timeout, deadline.left())));
                if (data.is_none() || !tk::truthy(data)) {
                    ++repeats;
                    ++empty;
                    continue;
                }
                Buffer got(data);
                reader.feed(got.view());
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
        if (reader.size() == 0 || (expired && !reader.complete()))
            tk::raise(attr<"serial">().attr("SerialTimeoutException"_n), "timed out"_n);
        if (!reader.complete())
            tk::raise_pellisk<"DriverException">(
                tk::concat({"TMG-USB "_n, tk::str_of(address(self)),
                            ": not enough data received ("_n, tk::str_of(py::int_(reader.size())),
                            "/"_n, tk::str_of(py::int_(reader.expected())), ")"_n}));
        const View frame = reader.frame(), rest = reader.rest();
        py::bytes ret = bytes(frame);
        if (!rest.empty())
            tk::set(self, "nextdata"_n, bytes(rest));
        log_frame(logger, self, "TMG-USB %s: recv %s"_n, ret);
        if (frame.size() < tmg::kHeader)
            driver_error(tmg::too_short_text(frame));
        if (frame[2] != tmg::kMarker) {
            // Out of step with the frames: the check of the frame reports it.
            give_up(self);
            if (done)
                *done = std::move(end);
            return ret;
        }
        switch (tmg::kind(frame)) {
            case tmg::Kind::Event: file_event(self, ret, frame); continue;
            case tmg::Kind::Stream:
                if (!tmg::processable(frame, tmg::Kind::Stream, true)) {
                    skipped(self, "TMG-USB %s: unusable stream frame skipped: %s"_n, ret);
                    continue;
                }
                if (readStream) {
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
        py::object given = given_up(self);
        if (PyList_GET_SIZE(given.ptr()) > 0 && stale_reply(given, in_flight(self), frame)) {
            log("debug"_n, "TMG-USB %s: stale reply skipped: %s"_n,
                {address(self), repr_text(ret)});
            continue;
        }
        if (rest.size() >= sizeof kInfoHead &&
            std::equal(std::begin(kInfoHead), std::end(kInfoHead), rest.begin()))
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Receive failed: next = "_n, repr_text(tk::get(self, "nextdata"_n))}));
        if (done)
            *done = std::move(end);
        return ret;
    }
}

// The write and the receive of the hooks _sendTMGdata and _recvTMG, with
// the frame logger of the exchange.
py::object usb_send(py::handle self, py::handle data, py::handle wait, py::handle logger);
py::object usb_receive(py::handle self, py::handle stat, bool readStream, py::handle logger,
                       py::object* done = nullptr);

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
        tk::quietly([&] { give_up(self); });
        throw;
    }
    if (tk::item(reply, 0).is_none()) {
        // No confirmation and no refusal of this request: out of step.
        if (out_of_step(request, tk::item(reply, 1)))
            give_up(self);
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
        return usb_receive(s, st, false, logger, &done);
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
    log_frame(logger, self, "TMG-USB %s: send %s"_n, data);
    drop_stale(self, handle);
    py::object frame = frame_bytes(data);
    try {
        tk::call_method(handle, "write"_n, frame);
    } catch (py::error_already_set& e) {
        py::object serialError = attr<"serial">().attr("SerialException"_n);
        if (e.matches(serialError))
            tk::set(self, "_hasConnErr"_n, Py_True);
        throw;
    }
    tk::set(self, "_hasConnErr"_n, Py_False);
    tk::set(self, "_tmgRequest"_n, frame);
    if (PyFloat_CheckExact(wait.ptr()) ? PyFloat_AS_DOUBLE(wait.ptr()) > 0
                                       : tk::compare(wait, tk::integer<0>(), Py_GT))
        sleep(wait);
    return py::none();
}

py::object usb_receive(py::handle self, py::handle stat, bool readStream, py::handle logger,
                       py::object* done) {
    try {
        return receive(self, stat, readStream, logger, done);
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        tk::quietly([&] { give_up(self); });
        throw;
    }
}

}  // namespace

namespace TmgUsbSerialMasterDriver {

py::object _sendTMGdata(py::handle self, py::handle data, py::handle wait) {
    return usb_send(self, data, wait, exchange_logger());
}

py::object _recvTMG(py::handle self, py::handle stat, py::handle readStream) {
    return usb_receive(self, stat, tk::truthy(readStream), exchange_logger());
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
        n += static_cast<Py_ssize_t>(bytes_waiting(handle));
    return py::make_tuple(n, py::none());
}

}  // namespace TmgUsbSerialMasterDriver

}  // namespace velmora::vendor
