// The validation-and-backup code (0..4) of an IO-Link port configuration and
// the three settings it stands for: inspection level, IO-Link revision and
// data-storage configuration (values of the driver enums).
#pragma once

#include <cstdint>
#include <optional>

namespace velmora::devices {

inline constexpr std::int64_t kNoCheck = 0, kCompatible = 1;                  // InspectionLevel
inline constexpr std::int64_t kIol10 = 0x10, kIol11 = 0x11;                   // IolVersion
inline constexpr std::int64_t kDsDisabled = 0x00, kDsDownload = 0x82,
                              kDsUploadDownload = 0x83;                       // DataStorageCfg

// The code for the settings; none for a combination without a code. A
// setting that is not an integer is given as none.
std::optional<std::int64_t> to_code(std::optional<std::int64_t> inspLevel,
                                    std::optional<std::int64_t> dsCfg,
                                    std::optional<std::int64_t> iolVer);

// The settings of a code read from a master. Code 0 leaves the revision to
// the device (`revision_from_device`); unknown codes read as code 2.
struct Settings {
    std::int64_t inspLevel, iolVer, dsCfg;
    bool revision_from_device;
};
Settings from_code(std::optional<std::int64_t> code);

}  // namespace velmora::devices
