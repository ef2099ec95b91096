// Decisions of the USB-serial transport that need no Python objects: which
// serial ports the master search accepts, how a reconnect recognises its
// master among the search results, and what a port reconfiguration touches.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::usb {

// ------------------------------------------------------------- port filter

// The USB serial number a port must carry.
struct SerialWanted {
    enum class Kind {
        Any,     // no condition (the value 0)
        Absent,  // the port reports no serial number
        Text,    // exactly this text
        Never,   // a value no port can report
    };
    Kind kind = Kind::Any;
    std::string text;
};

// What the search knows of one port: USB IDs (absent for a port that is no
// USB device) and the USB serial number.
struct PortIds {
    std::optional<long long> vid, pid;
    std::optional<std::string> serial;
};

struct PortFilter {
    std::vector<long long> vendors;  // accepted vendor IDs; 0 accepts any, -v excludes v
    long long product = 0;           // 0 accepts any product ID
    SerialWanted serial;
};

// 0 or vid among the vendors, and -vid not among them (an exclusion wins).
bool vendor_accepted(const std::vector<long long>& vendors, long long vid);

// Whether a port passes the USB ID and serial-number tests of the search.
bool accepts(const PortFilter& filter, const PortIds& port);

// Device names compared without regard to ASCII letter case.
bool same_device(std::string_view a, std::string_view b);

// --------------------------------------------------------- reconnection

// The master-info keys that identify a master: its IO-Link vendor and device
// ID, or its USB IDs when the record holds neither IO-Link ID.
enum class IdentityKeys { IoLink, Usb };
IdentityKeys identity_keys(bool has_vendor_id, bool has_device_id);

// One record of the reconnect search: whether it is the master looked for,
// and whether it stands under the master's current address.
struct Candidate {
    bool same_master = false;
    bool own_address = false;
};

// The walk over the search records: the records whose ports are opened in
// turn (each new port replaces the one before), and how the walk ends.
struct Walk {
    enum class End {
        Found,       // the port of the last record opened is kept
        OwnAddress,  // the master is still at its own address: reconnect fails
        NotFound,    // no record is the master
    };
    std::vector<std::size_t> opens;
    End end = End::NotFound;
};
Walk reconnect_walk(const std::vector<Candidate>& records);

// ------------------------------------------------- port reconfiguration

// IO-Link port modes in which a device answers on-request reads.
bool mode_activated(long long mode);

// The one access made after the ports are configured again, on the highest
// port: none without ports; a read of index 0 after a wait when that port's
// mode is activated, else a process-data read.
struct FinalAccess {
    enum class Kind { None, WaitThenRead, ReadProcessData };
    Kind kind = Kind::None;
    long port = -1;
    double wait = 0.0;  // seconds, before the read
};
inline constexpr double kReadAfterConfigWait = 1.0;
FinalAccess final_access(long num_ports, bool last_port_activated);

}  // namespace velmora::usb
