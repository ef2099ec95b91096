// ZelvoIpMasterDriver: parameter access (direct parameter page and ISDU),
// process data, hardware streaming with its stream poll, and the command
// helpers every request of the master goes through.
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

#include <optional>

namespace velmora::vendor {

namespace {

namespace zelvo = zelvoutil::zelvo;

// Turns the calls on a UDP master into commands of its base driver, which is told the master's
// address each time. Parameter calls check the port, choose the status view and build a payload,
// while a process-data read only returns what the base driver stored last. Streaming shares state
// with the base driver: the start enters sample time and skip count under the master's address,
// _hasData empties the queue and otherwise polls the socket, and the stop removes both entries.
constexpr double kStreamPollTimeout = 0.03;
constexpr long kStreamRequestEvery = 3;  // empty polls between two stream requests

// The oldest sample of the stream queue, or a null object when it is empty.
py::object next_sample(py::handle queue) {
    // Asked first because get_nowait raises on an empty queue. The null object, unlike None, can
    // be tested directly in the caller's if.
    if (tk::truthy(tk::call_method(queue, "empty"_n)))
        return py::object();
    return tk::call_method(queue, "get_nowait"_n);
}

// Length first, then the data: a sample of 4 bytes gives (4, data), and an empty one gives 0 as
// its length, which is how a poll reports that nothing came.
py::object sample_pair(py::handle data) { return py::make_tuple(py::int_(tk::length(data)), data); }

}  // namespace

namespace ZelvoIpMasterDriver {

py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock) {
    zelvoutil::check_port(self, port);
    py::object view = zelvoutil::stat_or_port(self, stat, port);
    // Any index but 0 goes out as one ISDU request, and its reply is returned as it comes. Index 0
    // is the direct parameter page, put together below from one or more page reads.
    if (!tk::compare(index, tk::integer<0>(), Py_EQ)) {
        py::bytes payload = zelvoutil::isdu_read_payload(index, subIdx);
        return _writeCmdEx(self, tk::integer<zelvo::kIsdu>(), view, payload, noLock,
                           py::make_tuple(index, subIdx, iodd), Py_None);
    }
    zelvo::PageRead page(zelvoutil::field(subIdx, 0x100, zelvo::kSubindexRange));
    while (!page.done()) {
        std::int64_t address = page.next_address();
        py::object data = _writeCmd(self, tk::integer<zelvo::kPageRead>(), view,
                                    zelvoutil::page_payload(address), noLock);
        zelvoutil::Bytes got(data);
        // A reply that add() does not accept ends the read with an error naming the address, so
        // the page is returned complete or not at all.
        if (!page.add(got.view()))
            zelvoutil::raise_invalid_data(zelvo::empty_page_reply_text(address));
    }
    return zelvoutil::to_bytes(page.result());
}

py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd) {
    zelvoutil::check_port(self, port);
    py::object view = zelvoutil::stat_or_port(self, stat, port);
    py::bytes payload = zelvoutil::isdu_write_payload(index, subIdx, data);
    // A write has no noLock parameter, unlike read: it always asks for the locked exchange, so
    // code that already holds the lock must not come this way.
    return zelvoutil::written(_writeCmdEx(self, tk::integer<zelvo::kIsdu>(), view, payload,
                                          Py_False, py::make_tuple(index, subIdx, iodd), Py_None));
}

namespace {

// The process-data image the master sent last, or None; ports checked.
py::object last_image(py::handle self) {
    // The table belongs to the base driver and is keyed by master address. Before the first image
    // there is no entry, and the caller gets None instead of a KeyError.
    py::object image = tk::optional_item(tk::get(base_of(self), "_pdIn"_n), address_of(self));
    return image ? image : py::none();
}

// The output image written; ports checked.
py::object write_image(py::handle self, py::handle pdOut, py::handle stat) {
    py::bytes payload = zelvoutil::pd_out_payload(pdOut);
    return zelvoutil::written(ZelvoIpMasterDriver::_writeCmd(self, tk::integer<zelvo::kPdOut>(),
                                                             stat, payload, Py_False));
}

}  // namespace

// The ports are checked but select nothing: the whole stored image comes back, and no request is
// sent for it.
py::object readProcessData(py::handle self, py::handle ports, py::handle, py::handle) {
    zelvoutil::check_ports(self, ports);
    return last_image(self);
}

py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    zelvoutil::check_ports(self, ports);
    return write_image(self, pdOut, stat);
}

// readProcessData and writeProcessData by name; where they are the master's
// own, their bodies after the one check of the ports here.
py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat) {
    zelvoutil::check_ports(self, ports);
    // Read before the output is written, so the image returned cannot already reflect the output
    // sent below.
    py::object image = tk::call_own_or<"readProcessData", &readProcessData>(
        self, [](py::handle s, py::handle, py::handle) { return last_image(s); }, ports, stat);
    tk::call_own_or<"writeProcessData", &writeProcessData>(
        self,
        [](py::handle s, py::handle, py::handle out, py::handle st) {
            return write_image(s, out, st);
        },
        ports, pdOut, stat);
    return image;
}

py::object setWriteProcessDataValid(py::handle self, py::handle port, py::handle pdValid) {
    zelvoutil::check_port(self, port);
    py::object stat = tk::call_method(self, "_getStat"_n, port);
    return zelvoutil::written(_writeCmd(self, tk::integer<zelvo::kPdOutValid>(), stat,
                                        zelvoutil::pd_valid_payload(pdValid), Py_False));
}

py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    zelvoutil::check_port(self, port);
    zelvoutil::StreamSetup setup = zelvoutil::stream_setup(self, sampleTimeMs, timedSampling);
    py::object sampleTime = setup.sampleTime;
    // With software sampling the answer is -1 and the adjusted sample time. The return comes
    // before the request counter, the buffer and the base driver's tables are touched.
    if (setup.software)
        return py::make_tuple(tk::integer<-1>(), sampleTime);
    py::object base = base_of(self);
    py::object address = address_of(self);
    // Zero makes the first poll that finds the queue empty send a stream request at once.
    tk::set(self, "_streamReqCnt"_n, tk::integer<0>());
    tk::call_method(self, "clearStreamBuffer"_n);
    tk::set_item(tk::get(base, "_pdSampleTimeMs"_n), address, sampleTime);
    tk::set_item(tk::get(base, "_streamDiscard"_n), address, tk::integer<0>());
    // Sent last, when the buffer is cleared and the sample time and skip count are already in the
    // tables for whatever arrives next.
    tk::call_method(self, "_sendConnectCmd"_n);
    return py::make_tuple(tk::integer<0>(), sampleTime);
}

py::object streamProcessDataStopCmd(py::handle self) {
    py::object base = base_of(self);
    py::object address = address_of(self);
    py::object discard = tk::get(base, "_streamDiscard"_n);
    // This tests for an entry, not for its value: the 0 stored by the start still counts as a
    // running stream. A second stop finds no entry and changes nothing.
    if (!tk::optional_item(discard, address))
        return py::none();
    tk::call_method(discard, "pop"_n, address, Py_None);
    tk::call_method(tk::get(base, "_pdSampleTimeMs"_n), "pop"_n, address, Py_None);
    return py::none();
}

// The family has no event polling to pause while streaming.
py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }

py::object _hasData(py::handle self) {
    // A queued sample is returned without touching the lock or the socket. One call hands out one
    // sample; the others wait for later calls.
    py::object queue = tk::call_method(self, "getStreamBuffer"_n);
    if (py::object sample = next_sample(queue))
        return sample_pair(sample);
    // The stream timer holds the base driver's lock; the stop that drains a
    // cancelled stream does not, and polls only while the socket is free.
    std::optional<zelvoutil::Release> hold;
    py::object timer = tk::optional_attr(self, "_pdTimer"_n);
    if (timer && !timer.is_none() && tk::truthy(tk::get(timer, "cancelled"_n))) {
        py::object lock = tk::get(self, "_commThreadLock"_n);
        // The acquire does not wait. While another exchange holds the lock, the poll reports an
        // empty sample and leaves the socket alone.
        if (!tk::truthy(tk::call_method(lock, "acquire"_n, Py_False)))
            return sample_pair(zelvoutil::empty_bytes());
        // Held until the function returns or throws, so the timeout is put back while the lock is
        // still held.
        hold.emplace(lock);
    }
    py::object stat = tk::call_method(self, "_getStat"_n, tk::integer<0>());
    py::object base = base_of(self);
    // The socket is shared, so both ways out below call setUdpTimeout again without a value;
    // otherwise the short wait of 0.03 would also apply to later commands.
    tk::call_method(base, "setUdpTimeout"_n, py::float_(kStreamPollTimeout));
    py::object data;
    try {
        py::object left = tk::get(self, "_streamReqCnt"_n);
        // At 0 the poll sends a request and sets the counter to 3. The next three polls that get
        // here lower it to 2, 1 and 0 without sending, so every fourth one sends.
        if (tk::compare(left, tk::integer<0>(), Py_LE)) {
            tk::set(self, "_streamReqCnt"_n, tk::integer<kStreamRequestEvery>());
            try {
                // Sent with noLock because the lock is already held at this point, and with a
                // retry count of 1 to keep the poll short. A timeout is no failure here, as a
                // sample may still arrive in the receive below.
                _writeCmdEx(self, tk::integer<zelvo::kStreamRequest>(), stat,
                            zelvoutil::empty_bytes(), Py_True, Py_None, tk::integer<1>());
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_TimeoutError))
                    throw;
            }
        } else {
            tk::set(self, "_streamReqCnt"_n,
                    tk::steal(PyNumber_Subtract(left.ptr(), tk::integer<1>().ptr())));
        }
        // Asked again because the exchange just made may have queued samples; only when there are
        // none does the poll wait on the socket itself.
        data = next_sample(queue);
        if (!data) {
            try {
                data = tk::call_method(base, "_rcv"_n, address_of(self), stat, Py_None, Py_None,
                                       Py_True, tk::integer<1>());
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_TimeoutError))
                    throw;
                // Silence within the poll time is a normal result and becomes an empty sample.
                // Other errors reach the outer handler, which restores the timeout and passes them
                // on.
                data = py::reinterpret_borrow<py::object>(zelvoutil::empty_bytes());
            }
        }
    } catch (py::error_already_set&) {
        tk::call_method(base, "setUdpTimeout"_n);
        throw;
    }
    tk::call_method(base, "setUdpTimeout"_n);
    return sample_pair(data);
}

py::object _readCmdStr(py::handle self, py::handle cmd, py::handle stat, py::handle noLock) {
    return tk::call_method(base_of(self), "_readCmdStr"_n, address_of(self), cmd, stat, noLock);
}

py::object _writeCmd(py::handle self, py::handle cmd, py::handle stat, py::handle value,
                     py::handle noLock) {
    return tk::call_own<"_writeCmd", &ZelvoIpBaseDriver::_writeCmd>(base_of(self), address_of(self),
                                                                    cmd, stat, value, noLock);
}

// Gives back the result of the exchange without the _processCmdRet step that _writeCmd adds, and
// lets the caller pass the ISDU tuple and a retry count.
py::object _writeCmdEx(py::handle self, py::handle cmd, py::handle stat, py::handle value,
                       py::handle noLock, py::handle rwIsdu, py::handle retries) {
    return tk::call_own<"_writeCmdEx", &ZelvoIpBaseDriver::_writeCmdEx>(
        base_of(self), address_of(self), cmd, stat, value, noLock, rwIsdu, retries);
}

}  // namespace ZelvoIpMasterDriver

}  // namespace velmora::vendor
