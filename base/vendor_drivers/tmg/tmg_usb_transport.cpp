// TmgUsbSerialMasterDriver: TMG frames over the serial byte stream: one
// exchange, the locked and unlocked send and receive, the receiver that cuts
// frames and files event and stream frames on the way, the stream probe.
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

#include <algorithm>
#include <iterator>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

constexpr std::uint8_t kInfoHead[] = {0x14, 0x00, tmg::kMarker, tmg::code::kMasterInfo};

void log_frame(py::handle self, py::handle format, py::handle frame) {
    if (py::object logger = frame_logger())
        tk::call_method(logger, tk::name<"debugSendRecv">(), format, address(self), frame);
}

// The open serial port of the master; a port never opened or closed is
// refused before any byte is written or read.
py::object open_port(py::handle self) {
    py::object handle = tk::get(self, tk::name<"handle">());
    if (handle.is_none())
        tk::raise_pellisk<"MasterNotConnectedException">();
    return handle;
}

// After a failed receive the stream may hold the rest of a broken frame or
// a late reply: the next request starts from an empty stream.
void mark_broken(py::handle self) { tk::set(self, tk::name<"_recvBroken">(), Py_True); }

void drop_stale(py::handle self, py::handle handle) {
    py::object broken = tk::optional_attr(self, tk::name<"_recvBroken">());
    if (!broken || !tk::truthy(broken))
        return;
    tk::set(self, tk::name<"nextdata">(), py::bytes());
    tk::call_method(handle, tk::name<"reset_input_buffer">());
    tk::set(self, tk::name<"_recvBroken">(), Py_False);
}

std::size_t bytes_waiting(py::handle handle) {
    return static_cast<std::size_t>(tk::as_int64(tk::get(handle, tk::name<"in_waiting">())));
}

void add_sample(py::handle stat, py::handle name, py::handle value) {
    tk::call_method(tk::get(stat, name), tk::name<"add">(), value);
}

}  // namespace

namespace TmgUsbSerialMasterDriver {

py::object _processTMG(py::handle self, py::handle data, py::handle stat, py::handle confCode,
                       py::handle wait, py::handle raiseErr, py::handle errStr, py::handle iodd,
                       py::handle retPort, py::handle noLock) {
    py::object request = frame_bytes(data);
    py::object conf = expected_code(request, confCode);
    py::object frame =
        tk::truthy(noLock)
            ? tk::call_method(self, tk::name<"_sendTMGnoLock">(), request, stat, wait)
            : tk::call_method(self, tk::name<"_sendTMG">(), request, stat, wait);
    py::object reply = tk::call_method(self, tk::name<"_processTMGmsg">(), frame, conf, retPort);
    if (tk::truthy(raiseErr) && tk::item(reply, 0).is_none()) {
        if (!errStr.is_none() && tk::truthy(errStr))
            driver_error(errStr);
        raise_negative(address(self), request, tk::item(reply, 1), iodd);
    }
    return reply;
}

py::object _sendTMG(py::handle self, py::handle bytesdata, py::handle stat, py::handle wait) {
    tk::Hold hold(tk::get(self, tk::name<"_threadLock">()));
    return tk::call_method(self, tk::name<"_sendTMGnoLock">(), bytesdata, stat, wait);
}

py::object _sendTMGnoLock(py::handle self, py::handle bytesdata, py::handle stat, py::handle wait) {
    py::object start = now();
    tk::call_method(self, tk::name<"_sendTMGdata">(), bytesdata, wait);
    py::object frame = tk::call_method(self, tk::name<"_recvTMG">(), stat);
    if (!stat.is_none() && tk::truthy(stat))
        add_sample(stat, tk::name<"sendReceiveDuration">(), since(start));
    return frame;
}

py::object _sendTMGdata(py::handle self, py::handle data, py::handle wait) {
    py::object handle = open_port(self);
    log_frame(self, tk::name<"TMG-USB %s: send %s">(), data);
    drop_stale(self, handle);
    py::object frame = frame_bytes(data);
    try {
        tk::call_method(handle, tk::name<"write">(), frame);
    } catch (py::error_already_set& e) {
        py::object serialError = attr<"serial">().attr(tk::name<"SerialException">());
        if (e.matches(serialError))
            tk::set(self, tk::name<"_hasConnErr">(), Py_True);
        throw;
    }
    tk::set(self, tk::name<"_hasConnErr">(), Py_False);
    if (tk::compare(wait, tk::integer<0>(), Py_GT))
        sleep(wait);
    return py::none();
}

py::object _recvTMG(py::handle self, py::handle stat, py::handle readStream) {
    py::object handle = open_port(self);
    py::object start = now();
    tk::set(self, tk::name<"_lastEventCheckTime">(), start);
    const bool charge = !stat.is_none() && tk::truthy(stat);
    for (bool first = true;; first = false) {
        py::object carried = tk::get(self, tk::name<"nextdata">());
        Buffer carry(carried);
        tmg::FrameReader reader(carry.view());
        tk::set(self, tk::name<"nextdata">(), py::bytes());
        if (!reader.complete()) {
            if (!first)
                start = now();
            long retry = 0;
            const long retries =
                static_cast<long>(tk::as_int64(tk::get(self, tk::name<"_recvRetries">())));
            for (;;) {
                std::size_t n = reader.wanted(reader.length_known() ? 0 : bytes_waiting(handle));
                py::object data = tk::call_method(handle, tk::name<"read">(), py::int_(n));
                if (data.is_none() || !tk::truthy(data)) {
                    if (++retry >= retries)
                        break;
                    continue;
                }
                Buffer got(data);
                reader.feed(got.view());
                if (reader.complete())
                    break;
            }
            if (charge) {
                add_sample(stat, tk::name<"receiveDuration">(), since(start));
                add_sample(stat, tk::name<"receiveRepeats">(), py::int_(retry));
            }
        }
        if (reader.size() == 0) {
            mark_broken(self);
            tk::raise(attr<"serial">().attr(tk::name<"SerialTimeoutException">()),
                      tk::name<"timed out">());
        }
        if (!reader.complete()) {
            mark_broken(self);
            tk::raise_pellisk<"DriverException">(tk::concat(
                {tk::name<"TMG-USB ">(), tk::str_of(address(self)),
                 tk::name<": not enough data received (">(), tk::str_of(py::int_(reader.size())),
                 tk::name<"/">(), tk::str_of(py::int_(reader.expected())), tk::name<")">()}));
        }
        const View frame = reader.frame(), rest = reader.rest();
        py::bytes ret = bytes(frame);
        if (!rest.empty())
            tk::set(self, tk::name<"nextdata">(), bytes(rest));
        log_frame(self, tk::name<"TMG-USB %s: recv %s">(), ret);
        if (frame.size() < tmg::kHeader) {
            mark_broken(self);
            driver_error(tmg::too_short_text(frame));
        }
        if (frame[2] != tmg::kMarker) {
            // Out of step with the frames: the check of the frame reports it.
            mark_broken(self);
            return ret;
        }
        if (frame[3] == tmg::code::kEvent) {
            tk::call_method(self, tk::name<"_processEventTmg">(), ret);
            continue;
        }
        if (frame[3] == tmg::code::kStream) {
            if (tk::truthy(readStream))
                return ret;
            if (!tk::get(self, tk::name<"_pdTimer">()).is_none()) {
                py::object queue = tk::get(self, tk::name<"_pdStreamBuffer">());
                if (!queue.is_none())
                    tk::call_method(queue, tk::name<"put">(), ret);
            }
            continue;
        }
        if (rest.size() >= sizeof kInfoHead &&
            std::equal(std::begin(kInfoHead), std::end(kInfoHead), rest.begin()))
            tk::raise_pellisk<"DriverException">(tk::concat(
                {tk::name<"Receive failed: next = ">(),
                 tk::steal(PyObject_Repr(tk::get(self, tk::name<"nextdata">()).ptr()))}));
        return ret;
    }
}

py::object _processTMGmsg(py::handle, py::handle ret, py::handle confCode, py::handle retPort) {
    py::handle port = retPort.is_none() ? py::handle(Py_False) : retPort;
    return tk::call_method(attr<"TmgIpBaseDriver">(), tk::name<"_processTMGmsg">(), ret, confCode,
                           port);
}

py::object _hasData(py::handle self) {
    py::object queue = tk::call_method(self, tk::name<"getStreamBuffer">());
    if (!queue.is_none() && !tk::truthy(tk::call_method(queue, tk::name<"empty">()))) {
        py::object frame = tk::call_method(queue, tk::name<"get_nowait">());
        return py::make_tuple(tk::length(frame), frame);
    }
    Py_ssize_t n = tk::length(tk::get(self, tk::name<"nextdata">()));
    py::object handle = tk::get(self, tk::name<"handle">());
    if (!handle.is_none())
        n += static_cast<Py_ssize_t>(bytes_waiting(handle));
    return py::make_tuple(n, py::none());
}

}  // namespace TmgUsbSerialMasterDriver

}  // namespace velmora::vendor
