// Helpers of the Zelvo bodies shared by both transports: frame bytes in and
// out of Python objects, the fields a request frames, the errors of the
// reply checks, logging, the master-info record and the device drivers.
#pragma once

#include "driver_base/master/port_check.h"
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/zelvo/codec/zelvo_frames.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora::vendor::zelvoutil {

namespace zelvo = velmora::zelvo;

// float(value), the interpreter's error passed on.
inline double as_double(py::handle value) {
    double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

// The bytes of a bytes-like object, held for a scope. Anything else is first
// made bytes as bytes(obj) makes them (a list of integers), an int refused.
class Bytes {
public:
    explicit Bytes(py::handle obj);
    ~Bytes();
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    zelvo::View view() const {
        return zelvo::View(static_cast<const zelvo::Byte*>(buf_.buf),
                           static_cast<std::size_t>(buf_.len));
    }

private:
    Py_buffer buf_{};
    py::object owner_;
};

py::bytes to_bytes(zelvo::View v);
// b"", made once.
py::handle empty_bytes();

// The frame of cmd and payload as a bytes object; ValueError for a command
// outside 0..255 or a payload longer than 253 bytes.
py::bytes frame(py::handle cmd, zelvo::View payload);

// An integer field of a request: 0 <= value < limit, else ValueError(text);
// a non-integer is the interpreter's TypeError.
std::int64_t field(py::handle value, std::int64_t limit, const char* text);

[[noreturn]] void raise_invalid_data(const std::string& text);
[[noreturn]] void raise_driver_error(const std::string& text);
[[noreturn]] void raise_value_error(const char* text);
// TimeoutError("timed out"), as a socket raises it.
[[noreturn]] void raise_timeout();

// Request payloads, every field checked before anything is sent.
py::bytes isdu_read_payload(py::handle index, py::handle subIdx);
py::bytes isdu_write_payload(py::handle index, py::handle subIdx, py::handle data);
py::bytes pd_out_payload(py::handle pdOut);
py::bytes pd_valid_payload(py::handle pdValid);
py::bytes page_payload(std::int64_t address);
// 1 when a write-like reply carried data, else 0.
py::object written(py::handle data);

// The sample time of a stream start, checked against the master's streaming
// limits; `software` is set where no hardware stream is started.
struct StreamSetup {
    py::object sampleTime;
    bool software;
};
StreamSetup stream_setup(py::handle self, py::handle sampleTimeMs, py::handle timedSampling);

// logger.<level>(format, args...) on the API object's logger; nothing while
// the higher layer has set no API object.
template <class... A>
void log(py::handle level, py::handle format, const A&... args) {
    if (py::object logger = tk::api_logger())
        tk::call_method(logger, level, format, args...);
}

// The master-info record of a Zelvo master: twelve keys in their order.
py::dict master_info(py::handle address, py::handle serial, py::handle product, py::handle vendor,
                     py::handle firmware, py::handle stack, py::handle appTag);

// Whether this thread runs the shared loop (IoddBaseDriver._thread), where the
// hybrid operations of the Bluetooth LE master hand back coroutines.
bool on_loop_thread();

// Releases a lock acquired already (a threading lock taken without waiting,
// an asyncio lock awaited) when the scope ends.
class Release : public tk::Hold {
public:
    explicit Release(py::handle lock) : tk::Hold(lock, tk::Hold::acquired) {}
};

// The master's disconnect: an exchange of it that waits ends
// (MasterNotConnectedException).
void wake_on_disconnect(py::handle base, py::handle address);

// time.time(), looked up at each call (the wall clock of statistics and of
// the last exchange; waits take the steady clock, tk::steady_seconds).
double now();
py::object now_object();

// stat.<name>.add(value) when a statistics view is given.
void add_stat(py::handle stat, py::handle name, py::handle value);

// json.dumps(obj, indent=4, ensure_ascii=False)
py::object json_text(py::handle obj);

// --------------------------------------------------- the device drivers

// The steps ZelvoIp and ZelvoBle share.
void device_init(py::handle self, py::handle master, py::handle port, py::handle iodd);
void device_disconnect(py::handle self, py::handle options, py::handle iodd);
// After page 1 was read: the port registered, the IODD object of the connect kept.
void device_register(py::handle self, py::handle iodd);
// The connect duration in the device's statistics, under the master's lock.
void device_record(py::handle self, double duration);
// Raises the base driver's time-out `attribute` to minTimeout through its
// refreshOptions when minTimeout is larger; never lowers it.
void device_update_timeout(py::handle self, py::handle minTimeout, py::handle attribute);
// The JSON text; only what is cached while another thread uses the master or
// on the shared loop's thread.
py::object device_repr(py::handle self);

// DriverException "Master <address><text>".
[[noreturn]] inline void master_error(py::handle self, py::handle text) {
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Master "_n, tk::str_of(address_of(self)), text}));
}

// A port (or port selection) the master lacks is refused before anything is
// sent: DriverException "Port out of range: ..." in the caller's numbering.
using korrin::master::check_port;
using korrin::master::check_ports;

// stat when given (not None, not false), else self._getStat(port).
inline py::object stat_or_port(py::handle self, py::handle stat, py::handle port) {
    if (!stat.is_none() && tk::truthy(stat))
        return tk::borrow(stat);
    return tk::call_method(self, "_getStat"_n, port);
}

}  // namespace velmora::vendor::zelvoutil
