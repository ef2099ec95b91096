#include "vendor_drivers/iq2/codec/iqi.h"

#include <cstdio>

namespace velmora::iqi {

namespace {

constexpr std::uint8_t kSeed = 0x52;
constexpr std::uint8_t kConfirm = 0x80;

std::string hex4(unsigned code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", code & 0xFFFFu);
    return text;
}

}  // namespace

std::uint8_t compress6(std::uint8_t c) {
    unsigned a = c ^ (c << 4);
    a ^= a >> 2;
    unsigned b = c ^ (c >> 1);
    return static_cast<std::uint8_t>((a & 0x30) | ((b & 0x40) >> 3) | ((b & 0x10) >> 2) |
                                     ((b & 0x04) >> 1) | (b & 0x01));
}

std::uint8_t checksum(const std::uint8_t* telegram, std::size_t size) {
    std::uint8_t c = kSeed ^ (telegram[1] & kChannelMask);
    for (std::size_t i = 2; i < size; ++i)
        c ^= telegram[i];
    return compress6(c);
}

void build(std::uint8_t channel, std::uint8_t command, const std::uint8_t* data, std::size_t size,
           std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(size + 2);
    out[1] = channel;
    out[2] = command;
    std::uint8_t c = kSeed ^ (channel & kChannelMask) ^ command;
    for (std::size_t i = 0; i < size; ++i) {
        out[kHeader + i] = data[i];
        c ^= data[i];
    }
    out[1] = static_cast<std::uint8_t>((channel & kChannelMask) | compress6(c));
}

std::string too_big_text(std::size_t size) {
    return "IQI communication send data size is too big, more than " +
           std::to_string(kMaxDataStated) + " Bytes: " + std::to_string(size) + " Bytes";
}

Check check_reply(std::uint8_t channel, std::uint8_t command, const std::uint8_t* reply,
                  std::size_t size) {
    Check r;
    if (size < kHeader) {
        r.fault = Fault::TooShort;
        return r;
    }
    if ((reply[1] & 0x3F) != checksum(reply, size)) {
        r.fault = Fault::Checksum;
        return r;
    }
    std::uint8_t got = reply[1] & kChannelMask;
    if (got == 0) {
        if (size < 4) {
            r.fault = Fault::TooShort;
        } else if (reply[3] == kCachedIsduError) {
            if (size < 10) {
                r.fault = Fault::TooShort;
                return r;
            }
            r.fault = Fault::CachedIsduError;
            r.read = reply[4] == 1;
            r.index = static_cast<std::uint16_t>(reply[5] << 8 | reply[6]);
            r.subindex = reply[7];
            r.code = static_cast<std::uint16_t>(reply[8] << 8 | reply[9]);
        } else {
            r.fault = Fault::ErrorCode;
            r.code = static_cast<std::uint16_t>(reply[2] << 8 | reply[3]);
        }
        return r;
    }
    if (got != (channel & kChannelMask))
        r.fault = Fault::Channel;
    else if (reply[2] != (command | kConfirm))
        r.fault = Fault::Confirmation;
    return r;
}

bool judged(const std::uint8_t* reply, std::size_t size) {
    if (size < kHeader || (reply[1] & 0x3F) != checksum(reply, size))
        return false;
    std::uint8_t got = reply[1] & kChannelMask;
    if (got == 0)
        return true;
    if (!(reply[2] & kConfirm))
        return false;
    return got == kChannelIoLink ||
           (got == kChannelService && reply[2] == (kServiceCommand | kConfirm));
}

bool answers(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    if (request.size() < kHeader || reply.size() < kHeader)
        return false;
    std::uint8_t got = reply[1] & kChannelMask;
    return got == 0 || (got == (request[1] & kChannelMask) && reply[2] == (request[2] | kConfirm));
}

std::size_t telegram_size(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::size_t whole = 1 + static_cast<std::size_t>(data[0]);
    return size >= whole ? whole : 0;
}

std::string fault_text(const Check& check) {
    switch (check.fault) {
        case Fault::None: return {};
        case Fault::TooShort: return kTooShort;
        case Fault::Checksum: return "IQI telegram response checksum error";
        case Fault::CachedIsduError:
            return std::string("ISDU ") + (check.read ? "read" : "write") +
                   " index: " + std::to_string(check.index) +
                   ", subindex: " + std::to_string(check.subindex) +
                   " cached operation failed. Error code: 0x" + hex4(check.code);
        case Fault::ErrorCode: return "IQI communication error code 0x" + hex4(check.code);
        case Fault::Channel: return "Wrong IQI response communication channel";
        case Fault::Confirmation: return "IQI command confirmation is absent";
    }
    return {};
}

Status status(std::uint8_t byte) {
    return {static_cast<std::uint8_t>(byte & 0x07),
            (byte & 0x08) != 0,
            (byte & kPdInInvalid) != 0,
            (byte & kEvent) != 0,
            (byte & kOd) != 0,
            (byte & kPdOutSet) != 0};
}

std::optional<int> mode_of_state(int state) {
    switch (state) {
        case 0: return mode::kInactive;
        case 1: return mode::kSioOutput;
        case 2: return mode::kSioInput;
        case 3: return mode::kOperate;
        case 4: return mode::kPreoperate;
        case 5: return mode::kOperate;
        default: return std::nullopt;
    }
}

std::optional<std::uint8_t> mode_value(std::int64_t m) {
    switch (m) {
        case mode::kInactive: return 0;
        case mode::kSioOutput: return 1;
        case mode::kSioInput: return 2;
        case mode::kPreoperate: return 4;
        case mode::kOperate: return 5;
        default: return std::nullopt;
    }
}

DsRow ds_row(std::int64_t dsCfg) {
    switch (dsCfg) {
        case data_storage::kDisabled: return {1, 0, 0};
        case data_storage::kUploadDownload: return {0, 1, 1};
        case data_storage::kUpload: return {0, 0, 1};
        case data_storage::kDownload: return {0, 1, 0};
        default: return {0, 0, 0};
    }
}

int ds_cfg(std::uint8_t disabled, std::uint8_t download, std::uint8_t upload) {
    if (disabled == 1)
        return data_storage::kDisabled;
    if (upload && download)
        return data_storage::kUploadDownload;
    if (upload)
        return data_storage::kUpload;
    if (download)
        return data_storage::kDownload;
    return data_storage::kEnabled;
}

bool isdu_address(std::int64_t index, std::int64_t subindex, std::uint8_t out[3]) {
    if (index < 0 || index > 0xFFFF || subindex < 0 || subindex > 0xFF)
        return false;
    out[0] = static_cast<std::uint8_t>(index >> 8);
    out[1] = static_cast<std::uint8_t>(index);
    out[2] = static_cast<std::uint8_t>(subindex);
    return true;
}

std::optional<IsduResult> isdu_result(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return std::nullopt;
    if (data[0] == 0)
        return IsduResult{true, 0};
    std::uint16_t code = size == 1 ? data[0] : static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    return IsduResult{false, code};
}

std::optional<RawEvent> raw_event(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return std::nullopt;
    std::uint8_t q = data[3];
    return RawEvent{static_cast<std::uint16_t>(data[1] << 8 | data[2]), q,
                    static_cast<std::uint8_t>(q & 0x07), (q & 0x08) != 0};
}

std::optional<std::string> stack_version(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return std::nullopt;
    return std::to_string(data[0]) + "." + std::to_string(data[1]);
}

std::optional<std::string> discovery_mac(const std::uint8_t* data, std::size_t size) {
    if (size < kDiscoveryReply)
        return std::nullopt;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string mac;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i)
            mac += ':';
        std::uint8_t b = data[kDiscoveryMac + i];
        mac += kDigits[b >> 4];
        mac += kDigits[b & 0x0F];
    }
    return mac;
}

std::uint64_t big_endian(const std::uint8_t* data, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v = v << 8 | data[i];
    return v;
}

std::string without_nul(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        if (data[i])
            out += static_cast<char>(data[i]);
    return out;
}

}  // namespace velmora::iqi
