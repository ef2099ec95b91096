// The logger of the frames of an exchange, shared by the families that log
// every frame they send and receive.
#pragma once

#include "toolkit/toolkit.h"

namespace velmora::vendor {

// The API logger where it writes the frames of an exchange (level
// debugSendRecv); null without a logger or where its level leaves them out.
// One look at the level serves a whole exchange.
inline pybind11::object frame_logger() {
    constexpr long kSendRecvLevel = 11;
    pybind11::object logger = tk::api_logger();
    if (!logger)
        return logger;
    pybind11::object level = tk::optional_attr(logger, "_logLevel"_n);
    if (level && PyLong_Check(level.ptr()) && PyLong_AsLong(level.ptr()) < kSendRecvLevel)
        return pybind11::object();
    return logger;
}

}  // namespace velmora::vendor
