// Helpers shared by the IQ2 member bodies: byte views, the family's errors,
// waits and clock reads through the time module, telegram calls by name.
#pragma once

#include "driver_base/master/port_check.h"
#include "vendor_drivers/iq2/codec/iqi.h"
#include "vendor_drivers/replies.h"
#include "vendor_drivers/vendor.h"

#include <cstdint>
#include <string>
#include <utility>

namespace velmora::vendor::iq2 {

// The bytes of a bytes-like object (bytes without a copy).
class Bytes {
public:
    explicit Bytes(py::handle obj);
    ~Bytes();
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    Py_buffer view_{};
    bool held_ = false;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

inline py::bytes make_bytes(const std::uint8_t* data, std::size_t size) {
    return tk::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data),
                                               static_cast<Py_ssize_t>(size)));
}
inline py::bytes make_bytes(const std::string& text) {
    return make_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// DriverException(text), raised.
[[noreturn]] void fail(const std::string& text);
[[noreturn]] void fail(py::handle text);
// DriverException "IQI telegram response too short".
[[noreturn]] void too_short();

// time.sleep(secs), time.monotonic() and time.time(), looked up at each call.
using tk::monotonic;
using tk::sleep;
using tk::wall_time;

// A float made once: seconds<1, 1000>() is 0.001.
template <long long Num, long long Den = 1>
py::handle seconds() {
    static PyObject* value = PyFloat_FromDouble(static_cast<double>(Num) / Den);
    return value;
}

// Members called by name on internal paths run their C++ body directly while
// nothing overrides them (tk::call_own).
using tk::call_own;
using tk::call_own_or;

// self._iolCmd(cmd, data, stat, noLock)
py::object iol_cmd(py::handle self, py::handle cmd, py::handle data, py::handle stat,
                   py::handle noLock);
// The empty bytes, made once.
py::handle no_data();
// self._getStatusEx(stat, noLock) as a byte value.
std::uint8_t status_byte(py::handle self, py::handle stat, py::handle noLock);

// int(value) in 0..255 as one byte, else the interpreter's error.
std::uint8_t one_byte(py::handle value);

// IoddMasterDriver.<Enum>(value): a member of a nested enum of the master core.
py::object master_enum(py::handle enum_name, py::handle value);
template <tk::Literal Enum>
py::object master_enum(py::handle value) {
    return master_enum(tk::name<Enum>(), value);
}

// Mode.activated() of what getPortMode answers: OPERATE or PREOPERATE; the
// plain numbers of the port states 6 and 7 are no modes.
bool activated(py::handle mode);

using tk::json_text;

// lock.locked(), asked without taking the lock.
bool lock_held(py::handle owner);

// The reply record of the master's line (its socket or serial port; a new
// one starts clean): its book judges reply telegrams by iqi::answers.
replies::Record& reply_record(py::handle self, py::object& keep, py::handle line);
// Telegrams that came before the request in flight went out: each the book
// judges settles what it answers of the requests given up; the rest, and a
// telegram whose end is not there, are dropped.
void drop_older(replies::Record& rec, const std::uint8_t* data, std::size_t size);
// A reply telegram of the receive: taken (the reply, or one the checks
// refuse), or not (held, late, answering nothing).
bool take_telegram(replies::Record& rec, const std::string& telegram, bool mayHold);

// "Port out of range: ..." for a port (or a selection of ports: none, a list,
// one port) the master lacks, before anything is sent.
using korrin::master::check_port;
using korrin::master::check_ports;

}  // namespace velmora::vendor::iq2
