// Helpers shared by the ifm bodies: texts between the interpreter and the
// codec, the clock, logging and the request context of a master driver.
#pragma once

#include "driver_base/master/port_check.h"
#include "driver_base/transports/ip/http_exchange.h"
#include "driver_base/transports/ip/http_reply.h"
#include "vendor_drivers/frame_log.h"
#include "vendor_drivers/vendor.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::vendor::ifm {

// The UTF-8 of a text; anything else as its str() (kept alive in `keep`).
std::string_view utf8(py::handle value, py::object& keep);
// A new text from UTF-8.
py::str text_of(std::string_view utf8);

// time.time(), time.sleep(seconds): looked up at each call (tests replace them).
py::object now();
void sleep(py::handle seconds);
// a - b
py::object minus(py::handle a, py::handle b);

// The API object's logger (CommonDriverManager.iodd._logger), or a null
// object while the higher layer has set none.
inline py::object logger() { return tk::api_logger(); }
// The logger of the frames of an exchange: vendor::frame_logger().
using vendor::frame_logger;

// json.loads(body); json.dumps(obj, separators=(",", ":")).
py::object json_loads(py::handle body);
py::str json_compact(py::handle obj);
// json.dumps(obj, indent=4, ensure_ascii=False): the printed form of a driver.
py::str json_pretty(py::handle obj);

// bytes.fromhex(text) and bytearray.fromhex(text); bytes(data).hex().
py::object bytes_from_hex(py::handle text);
py::object bytearray_from_hex(py::handle text);
py::str hex_of(py::handle data);

// InvalidDataException "Invalid reply from <address> to <adr>: <what>": a
// reply the protocol does not allow.
using korrin::ip::invalid_reply;
// The bytes (with `array`, a bytearray) a reply's hexadecimal text holds;
// anything else is an invalid reply.
py::object reply_hex(py::handle value, py::handle address, py::handle adr, bool array = false);

// One reply of the master made the caller's value. A value not of the form the
// driver reads is an invalid reply (korrin::ip::InvalidReply:
// InvalidDataException), never a bare conversion error; the shared checks
// (need, object, list, integer(value, path), text_value, key) word theirs so
// too. The master's address is looked up for a message only.
class Reply : public korrin::ip::InvalidReply {
public:
    Reply(py::handle master, py::handle adr)
        : InvalidReply(korrin::ip::At{py::handle()}, adr), master_(master) {}
    // A reply of the master at an address, for the codec's own requests.
    Reply(korrin::ip::At at, py::handle adr) : InvalidReply(at, adr) {}

    // int(value), as the interpreter converts a number or a text of digits;
    // with a path, an integer as it came (korrin::ip::Reply::integer).
    py::object integer(py::handle value) const;
    using InvalidReply::integer;
    // The bytes (with `array`, a bytearray) of a hexadecimal text.
    py::object hex(py::handle value, bool array = false) const;
    // cls(value): the member of an enum that the value names.
    py::object member(py::handle cls, py::handle value) const;

protected:
    py::object address() const override;

private:
    py::handle master_;
};

// The family's typed read: judge(r) requests a data point of the master
// `master` (through its request operations, by name; or the master at
// korrin::ip::At{address}, through the codec) and makes the caller's value of
// the reply, r wording its refusals, as one exchange (korrin::ip::judged): a
// reply refused there closes its connection, so no reply leaves the exchange
// before it is judged. A scope holds one request.
template <class Master, class Judge>
auto judged(const Master& master, py::handle adr, Judge&& judge) {
    return korrin::ip::judged_with<Reply>(judge, master, adr);
}

// Whether the "code" of a multiple-read or pushed entry says it was carried
// out: equal to 200, or an integer from 230 to 233.
bool entry_carried_out(py::handle code);

// NotSupportedError(message, name), raised.
[[noreturn]] void not_supported(py::handle message, py::handle name);

// Whether the error in flight is a RequestException whose code equals `code`.
bool request_failed_with(py::error_already_set& e, py::handle code);

// Ports the master lacks, refused before anything is sent: DriverException
// "Port out of range: ..." in the caller's numbering. check_ports takes a
// selection (none, a list or one port; ports may count from the last one).
using korrin::master::check_port;
using korrin::master::check_ports;
// The ports of an event operation: none (any port), one port or a list.
inline void check_event_ports(py::handle self, py::handle port) {
    if (port.is_none())
        return;
    if (!PyList_Check(port.ptr())) {
        check_port(self, port);
        return;
    }
    for (py::handle p : port)
        check_port(self, p);
}

// Whether the master's service tree holds the counter of timer `idx`.
bool has_timer(py::handle master, py::handle idx);

// IfmMasterDriver.<name>, a constant of the class looked up at call time.
py::object master_constant(py::handle name);
// The port addresses of the 0-based `port`, built from those constants.
py::str port_adr(py::handle port);   // /iolinkmaster/port[p+1]/
py::str dev_adr(py::handle port);    // /iolinkmaster/port[p+1]/iolinkdevice/
// dev_adr(port) followed by `service`.
py::str dev_adr(py::handle port, py::handle service);
py::str ds_adr(py::handle port);     // /iolinkmaster/port[p+1]/datastorage/

// A port number as Python int (the driver's 0-based numbering).
inline py::int_ port_int(long p) { return py::int_(p); }

// print(text)
inline void print_text(py::handle text) { tk::call(tk::sysattr("builtins"_n, "print"_n), text); }

// Whether a port mode says it is activated (its activated() is true).
inline bool activated(py::handle mode) {
    py::object test = tk::optional_attr(mode, "activated"_n);
    return test && tk::truthy(tk::call(test));
}

// self._getTlgValue(adr, stat, ..., noLock): one value read from the master.
inline py::object read_value(py::handle self, py::handle adr, py::handle stat, py::handle noLock) {
    return tk::call_method(self, "_getTlgValue"_n, adr, stat, Py_None, Py_None, tk::integer<-1>(),
                           Py_None, noLock);
}

}  // namespace velmora::vendor::ifm
