// What a device driver's disconnect checks first in a callback that holds its
// master's lock (an event callback, the last samples of a stream's stop): a
// disconnect that would meet that lock is refused before the port is given
// back. Header only: the device drivers of every module share it.
#pragma once

#include "toolkit/toolkit.h"

namespace velmora::korrin::devices {

namespace py = pybind11;
namespace tk = velmora::tk;
using namespace velmora::tk::literals;

// The stream on the port is stopped under the master's lock; without one the
// disconnect takes no lock and runs in the callback.
inline void refuse_disconnect_in_callback(py::handle master, py::handle port) {
    if (tk::in_callbacks_of_master(master) &&
        tk::truthy(tk::call_method(master, "isStreamingActive"_n, port)))
        tk::refuse_in_callback(master);
}

}  // namespace velmora::korrin::devices
