#include "driver_base/transports/usb/codec/usb_naming.h"

namespace velmora::usb {
namespace {

constexpr long long kTmgVid = 0x2843;
constexpr long long kIfmVid = 0x2630;

struct Vendor {
    long long vid;
    const char* word;
};
constexpr Vendor kVendors[] = {{kTmgVid, "TMG"}, {kIfmVid, "ifm"}};

bool tmg_usb_master_2(long long pid) {
    return (pid >= 0x0100 && pid < 0x0300) || pid == 0x0507 || pid == 0x0607 || pid == 0x0707;
}

}  // namespace

MasterName master_name(long long vid, long long pid) {
    if (vid == kTmgVid && tmg_usb_master_2(pid))
        return {"TMG IO-Link USB Master 2.0", ""};
    if (vid == kIfmVid && pid == 0x1060)
        return {"ifm IO-Link USB Master", "AL1060"};
    for (const Vendor& v : kVendors)
        if (v.vid == vid)
            return {std::string("Unknown ") + v.word + " USB master", ""};
    return {"Unknown USB master", ""};
}

}  // namespace velmora::usb
