#include "vendor_drivers/ifm/codec/ifm_request.h"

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
