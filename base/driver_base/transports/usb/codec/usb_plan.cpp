#include "driver_base/transports/usb/codec/usb_plan.h"

#include <algorithm>
#include <limits>

namespace velmora::usb {

bool vendor_accepted(const std::vector<long long>& vendors, long long vid) {
    auto has = [&vendors](long long v) {
        return std::find(vendors.begin(), vendors.end(), v) != vendors.end();
    };
    // -vid saturates for the most negative value, which no vendor list holds.
    long long excluded = vid == std::numeric_limits<long long>::min() ? vid : -vid;
    return (has(0) || has(vid)) && !has(excluded);
}

bool accepts(const PortFilter& filter, const PortIds& port) {
    if (!port.vid || !port.pid)
        return false;
    if (!vendor_accepted(filter.vendors, *port.vid))
        return false;
    if (filter.product != 0 && filter.product != *port.pid)
        return false;
    switch (filter.serial.kind) {
        case SerialWanted::Kind::Any: return true;
        case SerialWanted::Kind::Absent: return !port.serial;
        case SerialWanted::Kind::Text: return port.serial && *port.serial == filter.serial.text;
        case SerialWanted::Kind::Never: return false;
    }
    return false;
}

bool same_device(std::string_view a, std::string_view b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&lower](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

IdentityKeys identity_keys(bool has_vendor_id, bool has_device_id) {
    return has_vendor_id || has_device_id ? IdentityKeys::IoLink : IdentityKeys::Usb;
}

Walk reconnect_walk(const std::vector<Candidate>& records) {
    Walk walk;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].same_master)
            continue;
        if (records[i].own_address) {
            walk.end = Walk::End::OwnAddress;
            return walk;
        }
        walk.opens.push_back(i);
    }
    walk.end = walk.opens.empty() ? Walk::End::NotFound : Walk::End::Found;
    return walk;
}

bool mode_activated(long long mode) {
    constexpr long long kPreoperate = 6, kOperate = 8;
    return mode == kPreoperate || mode == kOperate;
}

FinalAccess final_access(long num_ports, bool last_port_activated) {
    if (num_ports <= 0)
        return {};
    if (last_port_activated)
        return {FinalAccess::Kind::WaitThenRead, num_ports - 1, kReadAfterConfigWait};
    return {FinalAccess::Kind::ReadProcessData, num_ports - 1, 0.0};
}

}  // namespace velmora::usb
