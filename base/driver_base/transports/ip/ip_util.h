// Helpers shared by the IP transport bodies: waits through the time module,
// thread joins that wait through it, and log arguments with secrets masked.
#pragma once

#include "driver_base/master/master_util.h"

#include <string_view>

namespace velmora::korrin::ip {

// self.address
inline py::object address_of(py::handle self) { return get(self, "address"_n); }

// socket.<name>, looked up at call time.
inline py::object sock_attr(const char* name) { return attr("socket").attr(name); }

// self.driverName()
inline py::object driver_name(py::handle self) { return tk::call_method(self, "driverName"_n); }

// time.sleep(secs) and time.monotonic(), looked up at each call.
using tk::monotonic;
using tk::sleep;

// Waits up to `secs` for the thread to end, in short sleeps through
// time.sleep and against time.monotonic; true when it has ended.
bool join_for(py::handle thread, double secs);

// Whether flags[address] is present and true.
inline bool flag_set(py::handle flags, py::handle address) {
    py::object flag = tk::optional_item(flags, address);
    return flag && tk::truthy(flag);
}

// urllib3.exceptions.<name>, looked up at call time.
inline py::object urllib3_error(const char* name) {
    return get(get(attr("urllib3"), "exceptions"_n), py::str(name));
}

// A str, bytes or bytearray JSON trace with the values of secret members
// masked (velmora::ip::redact); anything else comes back unchanged.
py::object masked(py::handle trace);

// A new threading.Thread(target=target, args=args), started.
py::object start_thread(py::handle target, py::handle args);

// The text of a str as UTF-8; false for anything else (or a str that cannot
// be encoded, such as one with lone surrogates).
bool utf8_view(py::handle obj, std::string_view& out);

}  // namespace velmora::korrin::ip
