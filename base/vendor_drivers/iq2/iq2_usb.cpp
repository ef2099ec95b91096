// Iq2UsbSerialBaseDriver, Iq2UsbCommDriver, Iq2UsbSerialMasterDriver,
// Iq2UsbSerial: the family "IQ2-USB" and the serial transport of IQI telegrams.
//
// A telegram goes out whole on every attempt; a reply is a length byte and a
// body of that many bytes, read within the attempt's time-out (a body cut
// short is no reply: its checksum may still hold). The master's reply book
// (vendor_drivers/replies.h) judges each reply: telegrams that answer another
// request, or may be the late reply of one given up, are not taken while the
// next may still tell. Every sending of the request is owed a reply until
// one, whole or cut short, has come for it: those still to come stay owed.
// What waits in the input before the first write is older than the request.
#include "vendor_drivers/frame_log.h"
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"
#include "vendor_drivers/port_device.h"

#include "toolkit/blocking.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

py::object serial_class(py::handle name) { return tk::sysattr("serial"_n, name); }

// termios.error, where there is a termios module.
bool is_termios_error(py::error_already_set& e) {
    static PyObject* error = [] {
        PyObject* module = PyImport_ImportModule("termios");
        PyObject* cls = module ? PyObject_GetAttrString(module, "error") : nullptr;
        Py_XDECREF(module);
        if (!cls)
            PyErr_Clear();
        return cls;  // kept for the process
    }();
    return error && e.matches(error);
}

// What waits in the input before the request goes out, read without waiting:
// older than the request. It fails where a write would (a device that is
// gone): the connection-error flag is set and the failure is a
// SerialException, as pyserial's write gives it.
void read_older(py::handle self, replies::Record& rec, py::handle handle, py::handle failure) {
    try {
        const std::size_t waiting = serial_bytes_waiting(handle);
        if (!waiting)
            return;
        py::bytes older = tk::serial_read_exact(handle, waiting, tk::Deadline(0.0));
        Bytes view(older);
        drop_older(rec, view.data(), view.size());
    } catch (py::error_already_set& e) {
        bool serial = e.matches(failure);
        if (!serial && !e.matches(PyExc_OSError) && !is_termios_error(e))
            throw;
        if (e.matches(PyExc_ConnectionAbortedError))
            throw;
        tk::set(self, "_hasConnErr"_n, Py_True);
        if (serial)
            throw;
        py::object cause = e.value();
        py::object args = tk::get(cause, "args"_n);
        py::object text = tk::str_of(cause);
        if (PyTuple_Check(args.ptr()) && PyTuple_GET_SIZE(args.ptr()) == 2)
            text = tk::str_of(tk::steal(PyObject_Call(PyExc_OSError, args.ptr(), nullptr)));
        tk::raise_from(tk::call(failure, tk::concat({"write failed: "_n, text})), cause);
    }
}

// USB vendors of other families: TMG (0x2843) and ifm (0x2630).
py::object vendor_selectors() {
    static PyObject* list = [] {
        py::list v;
        v.append(0);
        v.append(-10307);
        v.append(-9776);
        return v.release().ptr();
    }();
    return py::reinterpret_borrow<py::object>(list);
}

}  // namespace

namespace Iq2UsbSerialBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    tk::call_method(attr<"SerialBaseDriver">(), "__init__"_n, self, driverPaths, options,
                    portNumbering);
    tk::set(self, "_version"_n, "1.7.1"_n);
    tk::set(self, "_build"_n, "0001"_n);
    tk::set(self, "_datum"_n, "2025/05/05"_n);
    tk::set(self, "_active"_n, Py_True);
    tk::call_method(registry(), "addBaseDriver"_n, self);
    return py::none();
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match,
                    py::handle info, py::handle noLock) {
    return tk::call_method(self, "_getSerialMasters"_n, vendor_selectors(), tk::integer<0>(),
                           address, options, match, info, noLock);
}

py::object discoveryBlink(py::handle, py::handle) { not_supported(); }
py::object driverName() { return text<"IQ2-USB">(); }
py::object getMasterDriverType() { return attr<"Iq2UsbSerialMasterDriver">(); }

}  // namespace Iq2UsbSerialBaseDriver

namespace Iq2UsbCommDriver {

py::object init(py::handle self) {
    init_base<"UsbCommDriver">(self);
    init_base<"Iq2CommDriver">(self);
    return py::none();
}

}  // namespace Iq2UsbCommDriver

namespace Iq2UsbSerialMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    init_base<"Iq2UsbCommDriver">(self);
    tk::call_method(attr<"Iq2MasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, tk::integer<0>());
    py::object usb = attr<"UsbSerialMasterDriver">();
    tk::call_method(usb, "__init__"_n, self, baseDrv, address, options, connect);
    py::object commands = tk::get(attr<"Iq2MasterDriver">(), "Iq2MasterCommands"_n);
    tk::set(self, "commands"_n, tk::call(commands, self));

    probe_and_close(
        connect, [&](py::handle check) { tk::call_method(usb, "connect"_n, self, options, check); },
        [&] { close_probe(self, options, usb); });
    tk::call_method(registry(), "addMasterDriver"_n, tk::get(self, "address"_n), self);
    return py::none();
}

py::object getLostDeviceInfo(py::handle self, py::handle port) {
    py::object lost = tk::optional_item(tk::get(self, "_lostDevice"_n), port);
    return lost ? lost : py::bool_(false);
}

py::object _iq2processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                            py::handle parseRawEvent, py::handle store) {
    return tk::call_method(self, "_processEvent"_n, port, ret, address, parseRawEvent,
                           tk::get(self, "_processUsbMasterStdEventsState"_n), store);
}

py::object _iq2sendRcvNoLock(py::handle self, py::handle data, py::handle stat, py::handle wait) {
    py::object logger = frame_logger();
    double t0 = monotonic();
    py::object handle = tk::get(self, "handle"_n);
    if (handle.is_none())
        tk::raise_pellisk<"MasterNotConnectedException">();
    py::object address = tk::get(self, "address"_n);
    // A master this thread's teardown found silent is sent nothing more.
    if (tk::found_silent(self))
        tk::refuse_silent(self, {},
                          tk::concat({"IQ2-USB "_n, tk::str_of(address), " "_n,
                                      tk::str_of(tk::call_method(data, "hex"_n))}));
    long long attempts = tk::as_int64(tk::get(self, "_recvRetries"_n));
    bool pause = tk::truthy(wait) && tk::compare(wait, tk::integer<0>(), Py_GT);
    py::object failure = serial_class("SerialException"_n);
    py::object limit = tk::get(self, "_timeout"_n);
    double timeout = limit.is_none() ? -1.0 : PyFloat_AsDouble(limit.ptr());
    if (timeout == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    const bool mayHold = timeout >= 0;  // without a time-out nothing stays owed
    const double receive = mayHold ? timeout : 0.0;

    py::object keep;
    replies::Record& rec = reply_record(self, keep, handle);
    replies::Turn turn(rec);
    read_older(self, rec, handle, failure);
    Bytes request(data);
    rec.book.sent(replies::View(request.data(), request.size()), replies::now(), receive);
    std::string telegram;
    long long failed = 0;
    long n = 0;
    std::size_t sendings = 0, came = 0;  // replies of the sendings that came, whole or not
    bool heard = false;                  // the master sent anything since the request went out
    auto outstanding = [&] { return sendings > came ? sendings - came : 0; };
    bool taken = false;
    try {
        for (;;) {
            if (logger)
                tk::call_method(logger, "debugSendRecv"_n, "IQ2-USB %s: send %s"_n, address, data);
            try {
                tk::call_method(handle, "write"_n, data);
            } catch (py::error_already_set& e) {
                if (e.matches(failure))
                    tk::set(self, "_hasConnErr"_n, Py_True);
                throw;
            }
            ++sendings;
            tk::set(self, "_hasConnErr"_n, Py_False);
            if (pause)
                sleep(wait);
            // One deadline for the attempt, through the one wait: replies that
            // answer another request, or may be late, do not end it.
            tk::Deadline deadline(timeout);
            for (;;) {
                py::bytes hdr =
                    tk::serial_read_exact(handle, 1, replies::next_wait(rec.book, deadline));
                if (PyBytes_GET_SIZE(hdr.ptr()) == 0)
                    break;
                heard = true;
                n = static_cast<unsigned char>(PyBytes_AS_STRING(hdr.ptr())[0]);
                py::bytes body =
                    tk::serial_read_exact(handle, static_cast<std::size_t>(n), deadline);
                Py_ssize_t got = PyBytes_GET_SIZE(body.ptr());
                if (n > 0 && got < n)
                    ++came;
                if (n == 0 || got < n)
                    break;  // an empty attempt, or the body did not come whole in time
                telegram.assign(1, static_cast<char>(n));
                telegram.append(PyBytes_AS_STRING(body.ptr()), static_cast<std::size_t>(got));
                if ((taken = take_telegram(rec, telegram, mayHold))) {
                    ++came;
                    break;
                }
                telegram.clear();
            }
            if (taken || rec.book.holding())
                break;  // a reply taken, or the wait for another than the held one ended
            if (++failed >= attempts)
                break;
        }
    } catch (...) {
        rec.book.give_up(replies::now(), outstanding());
        throw;
    }
    bool silent = false;
    if (taken && outstanding()) {
        rec.book.give_up(replies::now(), outstanding());  // the others' replies may still come
    } else if (taken) {
        rec.book.answered();
    } else if (rec.book.holding()) {
        replies::Bytes held = rec.book.take_held(replies::now());
        telegram.assign(held.begin(), held.end());
        n = static_cast<long>(telegram.size()) - 1;
    } else {
        rec.book.give_up(replies::now(), outstanding());
        silent = !heard;  // no answer at all
    }
    auto judge = [&] {
        if (n <= 0)
            fail("Invalid message size"_n);
        if (telegram.empty())
            tk::raise(serial_class("SerialTimeoutException"_n), "timed out"_n);
    };
    if (silent)
        tk::unanswered(self, {}, judge);
    else
        judge();
    py::object reply = make_bytes(telegram);
    if (logger)
        tk::call_method(logger, "debugSendRecv"_n, "IQ2-USB %s: recv %s"_n, address, reply);
    if (tk::truthy(stat)) {
        tk::add_stat(stat, "receiveDuration"_n, py::float_(monotonic() - t0));
        tk::add_stat(stat, "receiveRepeats"_n, py::int_(failed));
    }
    return reply;
}

py::object getDefaultEventCheckPeriod() { return py::float_(0.25); }
py::object getMinEventCheckPeriod() { return py::float_(0.15); }
py::object driverName() {
    return tk::call_method(attr<"Iq2UsbSerialBaseDriver">(), "driverName"_n);
}
py::object getBaseDriverType() { return attr<"Iq2UsbSerialBaseDriver">(); }
py::object getDriverType() { return attr<"Iq2UsbSerial">(); }

}  // namespace Iq2UsbSerialMasterDriver

namespace Iq2UsbSerial {

py::object setWriteProcessDataValid(py::handle, py::handle) { not_supported(); }
py::object getBaseDriverType() { return attr<"Iq2UsbSerialBaseDriver">(); }
py::object getMasterDriverType() { return attr<"Iq2UsbSerialMasterDriver">(); }

}  // namespace Iq2UsbSerial

}  // namespace velmora::vendor
