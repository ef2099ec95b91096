// Pure logic of the simulated master: event modes and the event codes each
// raises, the IO-Link revision text of a port configuration, the free-port
// search, the port range text and the kinds of multi-data entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::simulator::master {

// The master event mode of a simulated master: which event codes it raises.
enum class EventMode { Tmg, Ifm, Std };

// "TMG", "IFM" or "STD" in any letter case; nothing for anything else.
std::optional<EventMode> parse_event_mode(std::string_view text);

// The wrong-device event of a port that has just become an IO-Link port:
// the vendor ID is compared first, only one code results.
std::optional<long> inspection_code(EventMode mode, bool vendorDiffers, bool deviceDiffers);

// How a data-storage command ended.
enum class DsOutcome { Uploaded, Downloaded, ChecksumEqual, Cleared };

// The completion event of a data-storage command, by event mode.
std::optional<long> ds_event_code(EventMode mode, DsOutcome outcome);

// The IO-Link revision as a port configuration shows it: "%.2X" of the
// revision, its characters joined by "." (0x11 gives "1.1").
std::string revision_text(std::int64_t revision);

// The lowest port 0 <= p < numPorts that is not in used.
std::optional<std::int64_t> lowest_free_port(std::int64_t numPorts,
                                             const std::vector<std::int64_t>& used);

// A multi-data entry by its function code (MultiDataFunc flags): the access
// kind after masking with RW_MASK, whether it addresses a device through its
// IODD object and whether it asks for raw process data.
struct MultiDataKind {
    enum Access {
        ReadProcessData,
        ReadDigitalInput,
        ReadVariable,
        WriteProcessData,
        WriteDigitalOutput,
        WriteVariable,
        Other
    };
    Access access;
    bool device;
    bool raw;
};
MultiDataKind classify_multidata(std::int64_t func);

}  // namespace velmora::simulator::master
