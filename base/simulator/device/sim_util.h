// Helpers of the simulated device's bodies: IO-Link errors, integers of
// Python values, byte buffers, the base driver's lock, calls with keywords,
// logging through the IODD object.
#pragma once

#include "simulator/mavvet.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::simulator::device {}

namespace velmora::mavvet::device {

// The area's pure logic (codec/sim_bits.h, codec/sim_image.h, codec/sim_blob.h)
// under the same name.
using namespace velmora::simulator::device;

using Bytes = std::vector<std::uint8_t>;

// IOLinkException(text, iodd): the IODD object gives the code of the text.
[[noreturn]] void raise_iolink(py::handle text, py::handle iodd);
// IOLinkException(code, iodd): the IODD object gives the text of the code.
[[noreturn]] void raise_iolink_code(long code, py::handle iodd);

// self.core, the device core of a simulated device driver.
inline py::object core_of(py::handle self) { return get(self, "core"_n); }

// Pellisk.is_list(value)
using tk::is_list;

// value > 0 with the interpreter's comparison (a fast path for ints).
bool positive(py::handle value);

// A contiguous read-only view of a bytes-like object, released on scope exit.
class View {
public:
    explicit View(py::handle obj);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    std::span<const std::uint8_t> bytes() const;

private:
    Py_buffer buf_;
};

// Bytes of a bytes-like object, copied.
Bytes copy_bytes(py::handle obj);
py::bytes to_bytes(std::span<const std::uint8_t> data);

// mapping[key], or None when the key is missing (tk::optional_item).
py::object get_item(py::handle mapping, py::handle key);
// Text equality with an interned constant.
inline bool is_text(py::handle value, py::handle text) {
    return PyUnicode_Check(value.ptr()) && tk::compare(value, text, Py_EQ);
}

// The base driver's _threadLock (self.baseDrv._threadLock), to hold with tk::Hold.
py::object base_lock(py::handle self);
// Adds the time since `start` to stat.<name> under the base driver's lock.
void charge(py::handle self, py::handle stat_name, py::handle start);

// obj.name(*args, doLog=False)
py::object call_nolog(py::handle obj, py::handle name, std::initializer_list<py::handle> args);
// obj.name(*args, allowUndefinedValues=allow, doLog=False)
py::object call_allow_nolog(py::handle obj, py::handle name, std::initializer_list<py::handle> args,
                            bool allow);

// The bytes of item 0 of what the IODD object's _getWriteData returns.
py::object encoded(py::handle write_data_result);

// iodd._logger.<level>(fmt, *args)
void log(py::handle iodd, py::handle level, py::handle fmt, std::initializer_list<py::handle> args);

// SimCore.ParamState.<member>, looked up at call time.
py::object param_state(py::handle member);

// The IoddMasterDriver enum nested under `enum_name`, or its member.
py::object master_enum(py::handle enum_name);

// The device's port as an index of the master's per-port lists; a negative
// port is refused, never counted from the end.
py::object port_index(py::handle self);

// list[index] = value / list[index] for a per-port list of the master core.
py::object port_entry(py::handle list, py::handle port);
void set_port_entry(py::handle list, py::handle port, py::handle value);

// A port mode's integer value; none counts as -1.
std::int64_t mode_value(py::handle mode);

}  // namespace velmora::mavvet::device
