#include "vendor_drivers/rest/codec/rest_text.h"

#include "vendor_drivers/codec/vendor_tables.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace velmora::rest {
namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view strip(std::string_view line) {
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}

bool starts_with(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// "* [<digits>]<anything but ':'>: <message>"
ErrorEntry parse_entry(std::string_view line) {
    std::size_t i = 3;  // after "* ["
    std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        ++i;
    std::size_t colon =
        i < line.size() && line[i] == ']' ? line.find(':', i) : std::string_view::npos;
    if (i == digits || colon == std::string_view::npos || colon + 1 >= line.size() ||
        line[colon + 1] != ' ')
        throw BadEntry("Invalid error entry: " + std::string(line));
    return {std::string(line.substr(digits, i - digits)), std::string(line.substr(colon + 2)), ""};
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

// ------------------------------------------------------------ error section

std::vector<ErrorEntry> parse_error_section(std::string_view description) {
    std::vector<ErrorEntry> entries;
    parse_error_section(description, entries);
    return entries;
}

void parse_error_section(std::string_view description, std::vector<ErrorEntry>& entries) {
    std::optional<ErrorEntry> open;
    bool found = false;
    std::size_t start = 0;
    while (start <= description.size()) {
        std::size_t end = description.find('\n', start);
        if (end == std::string_view::npos)
            end = description.size();
        std::string_view line = strip(description.substr(start, end - start));
        start = end + 1;
        if (!found) {
            found = line == "## Error messages";
            continue;
        }
        if (open) {
            bool entry = starts_with(line, "* [");
            if (line.empty() || entry || starts_with(line, "#")) {
                entries.push_back(std::move(*open));
                open.reset();
                if (!entry)
                    continue;
            } else if (starts_with(line, "- Remark: ")) {
                open->remark = std::string(line.substr(10));
                continue;
            } else {
                open->remark.append(" ").append(line);
                continue;
            }
        }
        if (starts_with(line, "* ["))
            open = parse_entry(line);
        else if (starts_with(line, "version:"))
            break;
    }
}

// ------------------------------------------------------------ error replies

std::string request_failed(std::string_view address, std::string_view text, std::string_view code) {
    return "Request failed for " + std::string(address) + ": " + std::string(text) + " (" +
           std::string(code) + ")";
}

std::string permission_denied(std::string_view address, std::string_view text,
                              std::string_view code) {
    return std::string(text) + " for " + std::string(address) + " (" + std::string(code) + ")";
}

std::string invalid_json(std::string_view address) {
    return "Request failed for " + std::string(address) + ": Invalid JSON data";
}

std::string member_missing(std::string_view path) {
    return "member \"" + std::string(path) + "\" missing";
}

std::string member_not(std::string_view path, std::string_view kind) {
    if (path.empty())
        return "not " + std::string(kind);
    return "member \"" + std::string(path) + "\" is not " + std::string(kind);
}

// ------------------------------------------------------- port configuration

const ModeText kModeTexts[5] = {{kModeInactive, "DEACTIVATED"},
                                {kModeSioInput, "DIGITAL_INPUT"},
                                {kModeSioOutput, "DIGITAL_OUTPUT"},
                                {kModeOperate, kManual},
                                {kModeOperate, kAutostart}};

const ModeText kDioTexts[3] = {{kDioNotSupported, "NOT_SUPPORTED"},
                               {kDioInput, "DIGITAL_INPUT"},
                               {kDioOutput, "DIGITAL_OUTPUT"}};

std::optional<int> mode_of_text(std::string_view text) {
    for (const ModeText& m : kModeTexts)
        if (text == m.text)
            return m.mode;
    return std::nullopt;
}

std::optional<int> dio_of_text(std::string_view text) {
    for (const ModeText& m : kDioTexts)
        if (text == m.text)
            return m.mode;
    return std::nullopt;
}

const char* dio_text(long long dio) {
    for (const ModeText& m : kDioTexts)
        if (dio == m.mode)
            return m.text;
    return nullptr;
}

std::optional<int> backup_level(std::string_view text) {
    for (const auto& m : vendor_tables::kRestDsModes)
        if (text == m.text)
            return m.code;
    return std::nullopt;
}

const char* backup_text(long long level) {
    for (const auto& m : vendor_tables::kRestDsModes)
        if (level == m.code)
            return m.text;
    return nullptr;
}

int port_status(std::string_view statusInfo) {
    if (statusInfo == "DEVICE_ONLINE")
        return 2;
    if (statusInfo == "DEVICE_STARTING")
        return 1;
    if (statusInfo == "COMMUNICATION_LOST" || statusInfo == "INCORRECT_DEVICE")
        return 3;
    return 0;
}

std::string config_status(std::string_view statusInfo) {
    if (statusInfo == "DEVICE_ONLINE")
        return "ok";
    if (statusInfo == "NOT_AVAILABLE")
        return "not connected";
    if (statusInfo == "COMMUNICATION_LOST")
        return "error";
    return std::string(statusInfo);
}

// ------------------------------------------------------------ base64

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t chunk = std::uint32_t(data[i]) << 16;
        if (i + 1 < size)
            chunk |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < size)
            chunk |= data[i + 2];
        out.push_back(kAlphabet[(chunk >> 18) & 63]);
        out.push_back(kAlphabet[(chunk >> 12) & 63]);
        out.push_back(i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=');
        out.push_back(i + 2 < size ? kAlphabet[chunk & 63] : '=');
    }
    return out;
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (!blank(c))
            clean.push_back(c);
    if (clean.size() % 4 != 0)
        throw BadBase64("Incorrect base64 length");
    std::size_t pad = 0;
    while (pad < 2 && pad < clean.size() && clean[clean.size() - 1 - pad] == '=')
        ++pad;
    std::vector<std::uint8_t> out;
    out.reserve(clean.size() / 4 * 3);
    std::uint32_t chunk = 0;
    std::size_t body = clean.size() - pad;
    for (std::size_t i = 0; i < body; ++i) {
        int v = sextet(clean[i]);
        if (v < 0)
            throw BadBase64("Invalid base64 character");
        chunk = (chunk << 6) | std::uint32_t(v);
        if (i % 4 == 3) {
            out.push_back(std::uint8_t(chunk >> 16));
            out.push_back(std::uint8_t(chunk >> 8));
            out.push_back(std::uint8_t(chunk));
            chunk = 0;
        }
    }
    if (pad == 2) {
        if (body % 4 != 2)
            throw BadBase64("Incorrect base64 padding");
        out.push_back(std::uint8_t(chunk >> 4));
    } else if (pad == 1) {
        if (body % 4 != 3)
            throw BadBase64("Incorrect base64 padding");
        out.push_back(std::uint8_t(chunk >> 10));
        out.push_back(std::uint8_t(chunk >> 2));
    }
    return out;
}

// ------------------------------------------------------- gateway event log

long long events_to_request(bool seen, long long readLatest) {
    if (seen)
        return 5;
    return readLatest != 0 ? readLatest : 1;
}

std::size_t new_entries(std::size_t n, std::optional<std::size_t> seen) {
    return seen && *seen < n ? *seen : n;
}

const char* event_word(std::string_view word) {
    static constexpr std::pair<std::string_view, const char*> kWords[] = {
        {"NOTICE", "NOTIFICATION"},
        {"APPEARS", "APPEARED"},
        {"DISAPPEARS", "DISAPPEARED"},
        {"SINGLESHOT", "SINGLE_SHOT"}};
    for (const auto& [published, own] : kWords)
        if (word == published)
            return own;
    return nullptr;
}

// ------------------------------------------------------------ SICK items

std::optional<int> owner_value(std::string_view owner) {
    std::string wanted = lower(owner);
    for (const auto& entry : vendor_tables::kSickPortOwners)
        if (lower(entry.text) == wanted)
            return entry.code;
    return std::nullopt;
}

std::string owner_item(long long port) {
    return "PortOwner" + std::to_string(port + 1) + "_Fieldbus";
}

std::string status_text(std::string_view message, std::string_view status) {
    return std::string(message) + " (status " + std::string(status) + ")";
}

bool description_size_ok(std::size_t bytes) { return bytes <= kMaxDescription; }

bool description_shape_ok(const DescriptionShape& shape) {
    return shape.mapping && shape.info_mapping && shape.paths_mapping;
}

}  // namespace velmora::rest
