// The ports of a master as callers name them: 0-based inside the drivers,
// shown from the base driver's port numbering (0 or 1) in texts.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::master {

// Whether `port` is one of `numPorts` ports; with fromEnd, -numPorts..-1
// name them from the last one too.
bool port_in_range(std::int64_t port, std::int64_t numPorts, bool fromEnd);

// "Port out of range: <shown> (valid: <first>..<last>)", the range in the
// numbering that starts at `first`.
std::string port_range_text(const std::string& shown, std::int64_t numPorts, std::int64_t first);
// The same for a 0-based port, shown in that numbering.
std::string port_range_text(std::int64_t port, std::int64_t numPorts, std::int64_t first);

}  // namespace velmora::master
