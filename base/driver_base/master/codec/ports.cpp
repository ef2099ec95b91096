#include "driver_base/master/codec/ports.h"

namespace velmora::master {

bool port_in_range(std::int64_t port, std::int64_t numPorts, bool fromEnd) {
    if (port >= 0)
        return port < numPorts;
    return fromEnd && port >= -numPorts;
}

std::string port_range_text(const std::string& shown, std::int64_t numPorts, std::int64_t first) {
    return "Port out of range: " + shown + " (valid: " + std::to_string(first) + ".." +
           std::to_string(first + numPorts - 1) + ")";
}

std::string port_range_text(std::int64_t port, std::int64_t numPorts, std::int64_t first) {
    return port_range_text(std::to_string(port + first), numPorts, first);
}

}  // namespace velmora::master
