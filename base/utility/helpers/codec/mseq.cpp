// M-sequence capability decoding on plain integers.
#include "utility/helpers/codec/mseq.h"

namespace velmora::helpers {

std::optional<std::string> type_by_octets(int octets) {
    switch (octets) {
        case 1: return "TYPE_0";
        case 2: return "TYPE_1_2";
        default: return std::nullopt;
    }
}

Operate operate_without_pd(int code) {
    // OPERATE M-sequence codes of devices without process data. Codes 2 to 5
    // are reserved: they announce no on-request data, so 0 octets and no type,
    // rather than a type the device never announced.
    int octets = 0;
    switch (code) {
        case 0: octets = 1; break;   // TYPE_0
        case 1: octets = 2; break;   // TYPE_1_2
        case 6: octets = 8; break;   // TYPE_1_V
        case 7: octets = 32; break;  // TYPE_1_V
        default: break;
    }
    return {type_by_octets(octets), octets};
}

std::int64_t type2_number(std::int64_t pd_in, std::int64_t pd_out) {
    const std::int64_t b1 = pd_in > 0 ? 1 : 0;
    const std::int64_t b2 = pd_out > 0 ? 1 : 0;
    // With b2 = 1, pd_out is 1 or 2, so the product is at most 5.
    return b2 ? pd_in + (pd_out + 2 + b1) : pd_in;
}

Operate operate_with_pd(std::int64_t pd_in, std::int64_t pd_out) {
    if (pd_in > 2 || pd_out > 2)
        return {"TYPE_1_1/1_2", 2};
    return {"TYPE_2_" + std::to_string(type2_number(pd_in, pd_out)), 1};
}

Preoperate preoperate(int code) {
    switch (code & 3) {
        case 0: return {"TYPE_0", 1, 100};
        case 1: return {"TYPE_1_2", 2, 100};
        case 2: return {"TYPE_1_V", 8, 210};
        default: return {"TYPE_1_V", 32, 550};
    }
}

Capability decode(std::int64_t cap, std::int64_t pd_in, std::int64_t pd_out) {
    Operate op = pd_in == 0 && pd_out == 0 ? operate_without_pd(operate_code(cap))
                                           : operate_with_pd(pd_in, pd_out);
    return {isdu_flag(cap), std::move(op), preoperate(preoperate_code(cap))};
}

}  // namespace velmora::helpers
