// Small helpers of the device drivers and the common master logic: integer
// arguments with Python's bit semantics, the wait hook, logging through the
// API object's logger.
#pragma once

#include "driver_base/korrin_base.h"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace velmora::devices {}

namespace velmora::korrin::devices {

// The area's pure logic (codec/page1.h, codec/raw_events.h, codec/backup_mode.h,
// codec/log_text.h) under the same name.
using namespace velmora::devices;

// An integer argument as int64 with Python's bit semantics kept for the low
// bits and the sign: an int beyond int64 becomes a value of the same sign and
// the same low byte, larger in magnitude than any byte (`big` is set). A
// non-integer raises TypeError (objects with __index__ are integers).
struct Int {
    std::int64_t v;
    bool big;
};
Int int_arg(py::handle obj);

// `first, second, ... = obj` with n targets, with the interpreter's errors.
std::vector<py::object> unpack(py::handle obj, std::size_t n);

// Whether a port mode (or none, or a plain integer) is OPERATE or PREOPERATE.
bool mode_activated(py::handle mode);

// Lengthens a list to n entries with `fill`; a shorter list is left as it is
// when it already holds n entries or more.
void ensure_len(py::handle list, Py_ssize_t n, py::handle fill);

// The list entry, or none past its end.
py::object entry_or_none(py::handle list, Py_ssize_t index);

// Waits secs through the framework's replaceable wait (IoddBaseDriver.sleep).
void wait(double secs);

// str(value) with control characters and line separators escaped, for texts
// from peers inside log lines.
py::str log_safe(py::handle value);

// The API object's logger, or none while the higher layer has set no API
// object: logging is then skipped.
class Log {
public:
    Log();
    explicit Log(py::object logger) : logger_(std::move(logger)) {}
    const py::object& logger() const { return logger_; }
    template <class... A>
    void debug(const char* fmt, A&&... args) const {
        emit("debug"_n, fmt, {py::handle(args)...});
    }
    template <class... A>
    void warning(const char* fmt, A&&... args) const {
        emit("warning"_n, fmt, {py::handle(args)...});
    }

private:
    void emit(py::handle level, const char* fmt, std::initializer_list<py::handle> args) const;
    py::object logger_;  // none: no logging
};

// Class attributes of _KorrinBase looked up at call time.
py::object master_enum(const char* name);        // IoddMasterDriver.<name>
py::object event_enum(const char* name);         // Korrin.<name>
py::object enum_member(const char* enum_name,
                       const char* member);  // IoddMasterDriver.<enum>.<member>

}  // namespace velmora::korrin::devices
