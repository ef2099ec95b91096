#include "vendor_drivers/ifm/codec/ifm_frame.h"

namespace velmora::ifm {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string frame_header(std::uint64_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint64_t field = length ^ kLengthXor;
    std::string out(kHeaderSize, '\x01');
    for (std::size_t i = kHeaderSize; i-- > 2;) {
        out[i] = kDigits[field & 0xF];
        field >>= 4;
    }
    return out;
}

bool announced_length(std::uint64_t field, std::uint64_t& length) {
    length = field ^ kLengthXor;
    return length <= kMaxBody;
}

Header parse_header(std::string_view bytes) {
    if (bytes.size() < kHeaderSize || bytes[0] != '\x01' || bytes[1] != '\x01')
        return {HeaderStatus::Invalid, 0};
    std::uint64_t field = 0;
    for (std::size_t i = 2; i < kHeaderSize; ++i) {
        int d = hex_digit(bytes[i]);
        if (d < 0)
            return {HeaderStatus::NotStrict, 0};
        field = field << 4 | static_cast<unsigned>(d);
    }
    std::uint64_t length;
    if (!announced_length(field, length))
        return {HeaderStatus::Invalid, 0};
    return {HeaderStatus::Ok, length};
}

std::size_t frame_start(std::string_view bytes) {
    for (std::size_t at = bytes.find('\x01'); at != std::string_view::npos;
         at = bytes.find('\x01', at + 1)) {
        const std::string_view head = bytes.substr(at, kHeaderSize);
        bool begins = head.size() < 2 || head[1] == '\x01';
        for (std::size_t i = 2; begins && i < head.size(); ++i)
            begins = hex_digit(head[i]) >= 0;
        if (begins && (head.size() < kHeaderSize || parse_header(head).status == HeaderStatus::Ok))
            return at;
    }
    return bytes.size();
}

bool whole_object(std::string_view body) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t i = 0;
    while (i < body.size() && blank(body[i]))
        ++i;
    if (i == body.size() || body[i] != '{')
        return false;
    std::string open;  // the brackets not yet closed, innermost last
    bool text = false;
    for (; i < body.size(); ++i) {
        char c = body[i];
        if (text) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                text = false;
            continue;
        }
        if (c == '"') {
            text = true;
        } else if (c == '{' || c == '[') {
            open += c == '{' ? '}' : ']';
        } else if (c == '}' || c == ']') {
            if (open.back() != c)
                return false;
            open.pop_back();
            if (open.empty())
                break;
        }
    }
    if (!open.empty())
        return false;
    for (++i; i < body.size(); ++i)
        if (!blank(body[i]))
            return false;
    return true;
}

std::string hex_dotted(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += '.';
        auto c = static_cast<unsigned char>(bytes[i]);
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

}  // namespace velmora::ifm
