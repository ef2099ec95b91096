// Helpers shared by the TMG member bodies: bytes views, field conversion with
// the interpreter's errors, exchanges through the transport
// hooks of the master object.
#pragma once

#include "driver_base/master/port_check.h"
#include "vendor_drivers/frame_log.h"
#include "vendor_drivers/replies.h"
#include "vendor_drivers/tmg/codec/tmg_frame.h"
#include "vendor_drivers/vendor.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace velmora::vendor::tmgutil {

using tmg::Bytes;
using tmg::View;

// A bytes-like object seen as bytes for the length of a scope; anything else
// that bytes() takes is converted first.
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

// A frame given as bytes, or as hexadecimal text (blanks between bytes
// allowed), as bytes.
py::object frame_bytes(py::handle data);

py::bytes bytes(View data);

// An integer that fits `width` bytes unsigned, with the errors of
// int.to_bytes(width): OverflowError for negative and too large values.
std::uint64_t unsigned_field(py::handle value, std::size_t width);
// An integer 0..max for a request field: ValueError naming `what` otherwise.
std::uint64_t request_field(py::handle value, std::uint64_t max, const char* what);
inline std::uint8_t request_byte(py::handle value, const char* what) {
    return static_cast<std::uint8_t>(request_field(value, 0xFF, what));
}

// int.from_bytes(data, "big"), for any length.
py::object int_from_be(View data);
py::object int_from_le(View data);

[[noreturn]] void driver_error(const std::string& message);
[[noreturn]] void driver_error(py::handle message);
[[noreturn]] void value_error(const std::string& message);

inline py::handle flag(bool value) { return value ? Py_True : Py_False; }

// ------------------------------------------------------------ exchanges

// The keywords of one self._processTMG(data, stat, ...) call; wait is never
// passed, so each transport keeps its own default.
struct Exchange {
    py::handle confCode = Py_None;
    bool raiseErr = true;
    py::handle errStr = Py_None;
    py::handle iodd = Py_None;
    bool retPort = false;
    py::handle noLock = Py_False;
};

// The confirmation triple (data, code, port).
struct Reply {
    py::object data, code, port;
    bool refused() const { return data.is_none(); }
};
Reply process(py::handle self, py::handle frame, py::handle stat, const Exchange& x);
inline Reply process(py::handle self, const Bytes& frame, py::handle stat, const Exchange& x) {
    return process(self, bytes(frame), stat, x);
}

// Raises what a negative confirmation from the master at `address` means:
// the tail of the confirmation (from its command byte on) answering
// `request`, as the transports classify it for an exchange made with
// raiseErr true and no error text.
[[noreturn]] void raise_negative(py::handle address, py::handle request, py::handle tail,
                                 py::handle iodd);
[[noreturn]] void raise_negative(py::handle address, const Bytes& request, py::handle tail,
                                 py::handle iodd);

// TmgIpBaseDriver._processTMGmsg(ret, confCode, retPort): its own body runs
// directly unless the class's member is replaced, which is called by name.
py::object check_confirmation(py::handle ret, py::handle confCode, py::handle retPort);

// The confirmation code an exchange expects: the request's own command code
// for none, the first byte of hexadecimal text, else confCode itself.
py::object expected_code(py::handle request, py::handle confCode);

// stat when given (true), else self._getStat(port)
inline py::object stat_or(py::handle self, py::handle stat, py::handle port) {
    if (!stat.is_none() && tk::truthy(stat))
        return tk::borrow(stat);
    return stat_of(self, port);
}

// self._checkPortRet(port, rport)
void check_reply_port(py::handle self, py::handle port, py::handle rport);

// A port the master lacks, refused before a frame goes out. Operations that
// parse their ports as writes do take -numPorts..-1 from the last port
// (fromEnd); reads, read-backs and single-port commands do not.
inline void own_port(py::handle self, py::handle port, bool fromEnd = false) {
    korrin::master::check_port(self, port, fromEnd);
}
// The same for a port selection: none (every port), a list or one port.
void own_ports(py::handle self, py::handle ports, bool fromEnd);

// repr(obj): bytes shown as a bytes literal.
inline py::object repr_text(py::handle obj) { return tk::steal(PyObject_Repr(obj.ptr())); }

// The master's address.
inline py::object address(py::handle self) { return tk::get(self, "address"_n); }
// One line through the API logger at `level`, when there is a logger.
void log(py::handle level, py::handle format, std::initializer_list<py::handle> args);
// The API logger where its debugSendRecv may print or run code of its own
// (tk::logs), else null: asked once per exchange.
py::object exchange_logger();

// time.time() and time.sleep(seconds), looked up at each call
inline py::object now() { return tk::steal(PyFloat_FromDouble(tk::wall_time())); }
inline void sleep(py::handle seconds) { tk::sleep(seconds); }
// b - a of two times
inline py::object since(py::handle start) {
    return tk::steal(PyNumber_Subtract(now().ptr(), start.ptr()));
}

// ------------------------------------------------- master life and transfers

// Pellisk.is_list(obj)
using tk::is_list;

// The end of a master driver's construction: connect (connect true), or
// connect for a check and disconnect again (connect false); a check connection
// that fails is closed again before the error goes on. Then the driver is
// registered as the master driver of its address.
void connect_or_probe(py::handle self, py::handle options, py::handle connect);

// The reply record of a TMG master (vendor_drivers/replies.h, its book judging
// replies by tmg::answers): a USB master's own, its serial port the line it
// speaks of; a network master's on its base driver, by its address. `keep`
// holds it for the call.
replies::Record& replies_of(py::handle self, py::object& keep);
// The records themselves, their books knowing the upload's several replies: a
// network master's by its address on the base driver `base`, a USB master's
// of its serial port `line`.
inline replies::Record& network_record(py::handle base, py::handle address, py::object& keep) {
    return replies::record_for(base, address, tmg::answers, keep, tmg::several_replies);
}
inline replies::Record& usb_record(py::handle self, py::handle line, py::object& keep) {
    return replies::record(self, tmg::answers, keep, line, tmg::several_replies);
}

// After an exchange that ended in an error the master may still be sending:
// the request in flight is given up (its reply may still come, and answers no
// other request), and a transport that keeps its byte stream between requests
// (USB) starts the next request from an empty stream. The network exchange
// drops what waits before every request by itself.
void abandon_stream(py::handle self);
// The request in flight is given up where a frame ends (a reply refused
// whole): the stream is in step, and what the master still sends for the
// request is its late replies (the rest of an upload: the book owes them all).
void give_up(py::handle self);
// The request in flight got all its replies (a data-storage upload read to its
// last chunk).
void answered(py::handle self);
// A reply the master sent for the request in flight whose content does not
// hold together (its frame was cut where none ends): the stream is
// abandoned, then DriverException(message).
[[noreturn]] void refused_reply(py::handle self, py::handle message);

// Event checking suspended and `lock` held for one transfer.
class Transfer {
public:
    Transfer(py::handle self, py::handle lock);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

private:
    py::handle self_;
    tk::Hold hold_;
};

// A port's data storage read in one transfer under `lock` and decoded, or
// encoded and written in one: the container layout of firmware 3 (isV3) or
// the older one; the content is encoded before any lock is taken.
py::object get_data_storage(py::handle self, py::handle port, py::handle iodd, py::handle lock,
                            bool isV3);
struct DsContent {
    py::handle vid, did, chksum, indexList, dsdata, ds0;
};
void set_data_storage(py::handle self, py::handle port, py::handle iodd, py::handle lock, bool isV3,
                      const DsContent& content);

// The JSON text of a master driver: "invalid", or its address (undefAddress:
// through undefIfNone), driver info, the master info that info(self, busy)
// gives, port modes by name and connection state; busy while its lock is held.
py::object master_text(py::handle self, bool undefAddress,
                       py::object (*info)(py::handle self, bool busy));

// Class attributes of the driver enums.
py::object mode_enum();        // IoddMasterDriver.Mode
py::object dio_enum();         // IoddMasterDriver.DioMode
py::object port_command(py::handle member);  // TmgMasterDriver.PortCommand.<member>

}  // namespace velmora::vendor::tmgutil
