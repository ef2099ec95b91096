// Naming of USB IO-Link masters by their USB vendor and product IDs.
#pragma once

#include <string>

namespace velmora::usb {

struct MasterName {
    std::string name;
    std::string code;  // empty: the product code is built from the IDs
};

// The product name of a master, and its product code when the naming table
// fixes one.
MasterName master_name(long long vid, long long pid);

}  // namespace velmora::usb
