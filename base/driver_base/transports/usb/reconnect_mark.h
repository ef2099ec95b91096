// The master whose reconnect runs on this thread. The reconnect holds the
// master's _threadLock; the family operations it calls with noLock=True see
// the mark and leave the lock alone. Kept in the thread state's dict, so
// every module sees the same mark.
#pragma once

#include "toolkit/objects.h"

namespace velmora::korrin::usb {

namespace py = pybind11;
using namespace tk::literals;

inline py::handle reconnect_mark_key() { return "velmora.reconnecting"_n; }

inline bool reconnecting_here(py::handle master) {
    return tk::ThreadMark::find(reconnect_mark_key()) == master.ptr();
}

// Marks the thread for its scope; the mark before is restored after.
class ReconnectScope {
public:
    explicit ReconnectScope(py::handle master) : mark_(reconnect_mark_key(), master) {}

private:
    tk::ThreadMark mark_;
};

}  // namespace velmora::korrin::usb
