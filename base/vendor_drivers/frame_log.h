// The logger of the frames of an exchange, shared by the families that log
// every frame they send and receive.
#pragma once

#include "toolkit/toolkit.h"

namespace velmora::vendor {

// The API logger where its debugSendRecv may write the frames of an
// exchange (tk::logs); null without a logger or where its level leaves them
// out. One look at the level serves a whole exchange.
inline pybind11::object frame_logger() {
    pybind11::object logger = tk::api_logger();
    if (!tk::logs(logger, "debugSendRecv"_n))
        return pybind11::object();
    return logger;
}

}  // namespace velmora::vendor
