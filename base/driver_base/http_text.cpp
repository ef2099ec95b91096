#include "driver_base/http_text.h"

#include <array>
#include <vector>

namespace velmora::http {
namespace {

constexpr std::string_view kMask = "\"***\"";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A scanner over the text; every step moves forward or stops at the end.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    std::optional<std::string> run() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '{') {
                ++pos_;
                object();
            } else if (c == '"') {
                string(nullptr);
            } else {
                ++pos_;
            }
        }
        if (cuts_.empty())
            return std::nullopt;
        std::string out;
        out.reserve(s_.size());
        std::size_t from = 0;
        for (auto [begin, end] : cuts_) {
            out.append(s_.substr(from, begin - from));
            out.append(kMask);
            from = end;
        }
        out.append(s_.substr(from));
        return out;
    }

private:
    void skip_space() {
        while (pos_ < s_.size() && is_space(s_[pos_]))
            ++pos_;
    }

    // At an opening quote: moves past the closing one (or to the end). The
    // decoded text goes to `name` when given: escapes of ASCII letters are
    // read, so a name cannot hide a secret behind \u0070 and the like.
    void string(std::string* name) {
        ++pos_;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"')
                return;
            if (c != '\\') {
                if (name)
                    *name += c;
                continue;
            }
            if (pos_ >= s_.size())
                return;
            char e = s_[pos_++];
            if (e == 'u' && pos_ + 4 <= s_.size()) {
                int code = 0;
                bool ok = true;
                for (int i = 0; i < 4; ++i) {
                    int h = hex_value(s_[pos_ + i]);
                    ok = ok && h >= 0;
                    code = code * 16 + (h < 0 ? 0 : h);
                }
                if (ok) {
                    pos_ += 4;
                    if (name)
                        *name += code < 0x80 ? static_cast<char>(code) : '?';
                    continue;
                }
            }
            if (name)
                *name += e;
        }
    }

    // Any value: a string, an object, an array or a bare word (number,
    // literal, or whatever stands there up to the next delimiter).
    void value() {
        skip_space();
        if (pos_ >= s_.size())
            return;
        char c = s_[pos_];
        if (c == '"') {
            string(nullptr);
        } else if (c == '{') {
            ++pos_;
            object();
        } else if (c == '[') {
            ++pos_;
            array();
        } else {
            while (pos_ < s_.size()) {
                char d = s_[pos_];
                if (d == ',' || d == '}' || d == ']' || d == '"' || d == '{' || d == '[' ||
                    is_space(d))
                    break;
                ++pos_;
            }
        }
    }

    // After "{": members until the closing brace or the end. Depth is bounded
    // by the text itself; the recursion is guarded against very deep nesting.
    void object() {
        if (++depth_ > kMaxDepth) {
            flat_skip();
            --depth_;
            return;
        }
        while (pos_ < s_.size()) {
            skip_space();
            if (pos_ >= s_.size())
                break;
            char c = s_[pos_];
            if (c == '}') {
                ++pos_;
                break;
            }
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c != '"') {
                // Not a member name: read it as a value, so the scan moves on.
                std::size_t before = pos_;
                value();
                if (pos_ == before)
                    ++pos_;
                continue;
            }
            std::string name;
            string(&name);
            skip_space();
            if (pos_ >= s_.size() || s_[pos_] != ':')
                continue;
            ++pos_;
            skip_space();
            std::size_t begin = pos_;
            value();
            if (pos_ > begin && secret_name(name)) {
                // The whole value goes: cuts made inside it are dropped.
                while (!cuts_.empty() && cuts_.back().first >= begin)
                    cuts_.pop_back();
                cuts_.push_back({begin, pos_});
            }
        }
        --depth_;
    }

    void array() {
        if (++depth_ > kMaxDepth) {
            flat_skip();
            --depth_;
            return;
        }
        while (pos_ < s_.size()) {
            skip_space();
            if (pos_ >= s_.size())
                break;
            char c = s_[pos_];
            if (c == ']') {
                ++pos_;
                break;
            }
            if (c == ',' || c == '}' || c == ':') {
                ++pos_;
                continue;
            }
            std::size_t before = pos_;
            value();
            if (pos_ == before)
                ++pos_;
        }
        --depth_;
    }

    // Beyond the nesting limit: skips the rest of this container by counting
    // brackets outside strings, without looking for members.
    void flat_skip() {
        int open = 1;
        while (pos_ < s_.size() && open > 0) {
            char c = s_[pos_];
            if (c == '"') {
                string(nullptr);
                continue;
            }
            if (c == '{' || c == '[')
                ++open;
            else if (c == '}' || c == ']')
                --open;
            ++pos_;
        }
    }

    static constexpr int kMaxDepth = 200;
    std::string_view s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> cuts_;
};

}  // namespace

bool accepted_reply(long long status, std::string_view body) {
    if (status >= 200 && status <= 204)
        return true;
    return !body.empty() && body.front() == '{' && body.find("\"code\":") != std::string_view::npos;
}

bool secret_name(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kWords = {
        "pass", "pwd", "token", "secret", "credential", "auth", "session", "cookie"};
    std::string folded;
    folded.reserve(name.size());
    for (char c : name)
        folded += lower(c);
    for (std::string_view word : kWords)
        if (folded.find(word) != std::string::npos)
            return true;
    return false;
}

std::optional<std::string> redact(std::string_view json) {
    return Scanner(json).run();
}

}  // namespace velmora::http
