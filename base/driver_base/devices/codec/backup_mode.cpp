#include "driver_base/devices/codec/backup_mode.h"

namespace velmora::devices {

std::optional<std::int64_t> to_code(std::optional<std::int64_t> inspLevel,
                                    std::optional<std::int64_t> dsCfg,
                                    std::optional<std::int64_t> iolVer) {
    if (dsCfg == kDsDisabled && inspLevel == kNoCheck)
        return 0;
    if (inspLevel != kCompatible)
        return std::nullopt;
    if (iolVer == kIol10 && dsCfg == kDsDisabled)
        return 1;
    if (iolVer != kIol11)
        return std::nullopt;
    if (dsCfg == kDsDisabled)
        return 2;
    if (dsCfg == kDsUploadDownload)
        return 3;
    if (dsCfg == kDsDownload)
        return 4;
    return std::nullopt;
}

Settings from_code(std::optional<std::int64_t> code) {
    Settings s{kCompatible, kIol11, kDsDisabled, false};
    switch (code.value_or(-1)) {
        case 0:
            s.inspLevel = kNoCheck;
            s.revision_from_device = true;
            break;
        case 1: s.iolVer = kIol10; break;
        case 3: s.dsCfg = kDsUploadDownload; break;
        case 4: s.dsCfg = kDsDownload; break;
        default: break;
    }
    return s;
}

}  // namespace velmora::devices
