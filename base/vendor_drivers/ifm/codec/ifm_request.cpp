#include "vendor_drivers/ifm/codec/ifm_request.h"

#include <limits>

namespace velmora::ifm {

namespace {

constexpr std::string_view kGetdata = "/getdata";
constexpr std::string_view kSetdata = "/setdata";

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void append_duration(std::string& out, const std::optional<std::string_view>& duration) {
    if (!duration)
        return;
    out += ",\"duration\":";
    append_quoted(out, *duration);
}

}  // namespace

void append_quoted_inside(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    append_quoted_inside(out, text);
    out += '"';
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest) {
        unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0u);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<CidField> request_cid_field(std::string_view request) {
    constexpr std::string_view kHead = R"({"code":"request","cid":)";
    if (request.substr(0, kHead.size()) != kHead)
        return std::nullopt;
    std::size_t end = kHead.size();
    if (end < request.size() && request[end] == '-')
        ++end;
    const std::size_t digits = end;
    while (end < request.size() && request[end] >= '0' && request[end] <= '9')
        ++end;
    if (end == digits || end == request.size() || request[end] != ',')
        return std::nullopt;
    return CidField{kHead.size(), end};
}

std::optional<std::string_view> request_adr(std::string_view request) {
    constexpr std::string_view kAdr = R"("adr":")";
    const std::optional<CidField> cid = request_cid_field(request);
    if (!cid || request.substr(cid->end + 1, kAdr.size()) != kAdr)
        return std::nullopt;
    const std::size_t begin = cid->end + 1 + kAdr.size();
    for (std::size_t at = begin; at < request.size(); ++at) {
        if (request[at] == '\\')
            ++at;
        else if (request[at] == '"')
            return request.substr(begin, at - begin);
    }
    return std::nullopt;
}

std::optional<CidField> own_number_field(std::string_view request) {
    const std::optional<std::string_view> adr = request_adr(request);
    if (!adr || adr->find("/datachanged/") != std::string_view::npos)
        return std::nullopt;
    return request_cid_field(request);
}

std::string with_number(std::string_view request, CidField field, std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string out;
    out.reserve(request.size() - (field.end - field.begin) + digits.size());
    out += request.substr(0, field.begin);
    out += digits;
    out += request.substr(field.end);
    return out;
}

std::uint64_t number_after(std::uint64_t last) {
    std::uint64_t next = last + 1;
    while (next == 0 || next == static_cast<std::uint64_t>(kClientId) ||
           next == static_cast<std::uint64_t>(kSmobClientId))
        ++next;
    return next;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads a JSON text from the quote at `at`; false when it does not end.
bool skip_text(std::string_view s, std::size_t& at) {
    for (++at; at < s.size(); ++at) {
        if (s[at] == '\\') {
            ++at;
        } else if (s[at] == '"') {
            ++at;
            return true;
        }
    }
    return false;
}

// Reads a JSON value from `at` up to the "," or "}" behind it, brackets and
// texts followed; false when the text ends first or a bracket does not match.
bool skip_value(std::string_view s, std::size_t& at) {
    std::string open;
    while (at < s.size()) {
        const char c = s[at];
        if (c == '"') {
            if (!skip_text(s, at))
                return false;
            continue;
        }
        if (open.empty() && (c == ',' || c == '}'))
            return true;
        if (c == '{' || c == '[') {
            open += c == '{' ? '}' : ']';
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != c)
                return false;
            open.pop_back();
        }
        ++at;
    }
    return false;
}

std::optional<std::int64_t> integer_at(std::string_view s, std::size_t at) {
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // the magnitude of the least
    const bool negative = at < s.size() && s[at] == '-';
    if (negative)
        ++at;
    const std::size_t first = at;
    std::uint64_t value = 0;
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
        const auto digit = static_cast<std::uint64_t>(s[at] - '0');
        if (value > (kLimit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (at == first)
        return std::nullopt;
    while (at < s.size() && blank(s[at]))
        ++at;
    if (at < s.size() && s[at] != ',' && s[at] != '}')
        return std::nullopt;  // a fraction, an exponent or no number at all
    if (negative)
        return value == kLimit ? std::numeric_limits<std::int64_t>::min()
                               : -static_cast<std::int64_t>(value);
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<ReplyCid> reply_cid(std::string_view reply) {
    std::size_t at = 0;
    auto blanks = [&] {
        while (at < reply.size() && blank(reply[at]))
            ++at;
    };
    blanks();
    if (at == reply.size() || reply[at] != '{')
        return std::nullopt;
    ++at;
    for (;;) {
        blanks();
        if (at == reply.size() || reply[at] != '"')
            return std::nullopt;
        const std::size_t key = at;
        if (!skip_text(reply, at))
            return std::nullopt;
        const bool cid = reply.substr(key, at - key) == R"("cid")";
        blanks();
        if (at == reply.size() || reply[at] != ':')
            return std::nullopt;
        ++at;
        blanks();
        if (cid)
            return ReplyCid{integer_at(reply, at)};
        if (!skip_value(reply, at) || reply[at] == '}')
            return std::nullopt;
        ++at;  // the comma
    }
}

bool answers(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    auto text = [](std::span<const std::uint8_t> bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const std::optional<ReplyCid> theirs = reply_cid(text(reply));
    if (!theirs)
        return true;
    const std::string_view req = text(request);
    const std::optional<CidField> field = request_cid_field(req);
    return !field || (theirs->value && integer_at(req, field->begin) == theirs->value);
}

std::string request_text(std::int64_t cid, std::string_view adr, std::string_view data,
                         const std::optional<Auth>& auth) {
    std::string out;
    out.reserve(48 + adr.size() + data.size() +
                (auth ? 36 + (auth->user.size() + auth->passwd.size()) * 4 / 3 : 0));
    out += "{\"code\":\"request\",\"cid\":";
    out += std::to_string(cid);
    out += ",\"adr\":";
    append_quoted(out, adr);
    if (!data.empty()) {
        out += ",\"data\":";
        out += data;
    }
    if (auth) {
        out += ",\"auth\":{\"user\":\"";
        out += base64(auth->user);
        out += "\",\"passwd\":\"";
        out += base64(auth->passwd);
        out += "\"}";
    }
    out += '}';
    return out;
}

std::string braced(std::string_view members) {
    std::string out;
    out.reserve(members.size() + 2);
    out += '{';
    out += members;
    out += '}';
    return out;
}

std::string without_auth(std::string_view request) {
    std::size_t at = request.rfind(",\"auth\":");
    if (at == std::string_view::npos)
        return std::string(request);
    std::string out(request.substr(0, at));
    out += '}';
    return out;
}

std::string_view strip_getdata(std::string_view adr) {
    return ends_with(adr, kGetdata) ? adr.substr(0, adr.size() - kGetdata.size()) : adr;
}

std::string multi_read_members(const std::vector<std::string_view>& adrs, std::string_view base) {
    std::string out = "\"datatosend\":[";
    bool first = true;
    for (std::string_view adr : adrs) {
        if (!first)
            out += ", ";
        first = false;
        out += '"';
        append_quoted_inside(out, base);
        append_quoted_inside(out, strip_getdata(adr));
        out += '"';
    }
    out += ']';
    return out;
}

std::string multi_key(std::string_view key, std::string_view strip) {
    std::string out;
    if (key.empty() || key.front() != '/')
        out += '/';
    out += key;
    if (!strip.empty() && std::string_view(out).substr(0, strip.size()) == strip)
        out.erase(0, strip.size());
    return out;
}

std::string setdata_address(std::string_view adr) {
    std::string out(adr);
    if (!ends_with(adr, kSetdata))
        out += kSetdata;
    return out;
}

std::string new_value_members(std::string_view value, bool quoted,
                              const std::optional<std::string_view>& duration) {
    std::string out = "\"newvalue\":";
    if (quoted)
        append_quoted(out, value);
    else
        out += value;
    append_duration(out, duration);
    return out;
}

std::string callback_members(std::string_view callback) {
    std::string out = "\"callback\":";
    append_quoted(out, callback);
    return out;
}

std::string subscribe_members(std::string_view callback, const std::vector<std::string_view>& items,
                              const std::optional<std::string_view>& duration) {
    std::string out = callback_members(callback);
    out += ",\"datatosend\":[";
    if (items.empty())
        out += "\"\"";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        append_quoted(out, items[i]);
    }
    out += ']';
    append_duration(out, duration);
    return out;
}

bool carried_out(std::optional<std::int64_t> code) {
    return code == 200 || (code && *code >= 230 && *code <= 233);
}

Outcome decide(std::optional<std::int64_t> code, bool has_error_text) {
    if (code == 230)
        return Outcome::RebootText;
    if (code == 200)
        return Outcome::Reply;
    if (carried_out(code))
        return Outcome::Processed;
    if (code == 531 && has_error_text)
        return Outcome::IoLinkError;
    return Outcome::RequestFailed;
}

}  // namespace velmora::ifm
