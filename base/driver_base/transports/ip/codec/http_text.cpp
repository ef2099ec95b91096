#include "driver_base/transports/ip/codec/http_text.h"

#include <array>
#include <vector>

namespace velmora::ip {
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

// One pass over the text with a stack of the open containers; no recursion,
// so no nesting depth can exhaust it. Every step moves forward.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    std::optional<std::string> run() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '"') {
                member_or_string();
            } else if (c == '{' || c == '[') {
                stack_.push_back({c == '{', true});
                ++pos_;
            } else if (c == '}' || c == ']') {
                if (!stack_.empty())
                    stack_.pop_back();
                ++pos_;
            } else if (c == ',') {
                if (!stack_.empty())
                    stack_.back().expect_name = true;
                ++pos_;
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
    struct Frame {
        bool object;
        bool expect_name;
    };

    void skip_space() {
        while (pos_ < s_.size() && is_space(s_[pos_]))
            ++pos_;
    }

    // A string; in an object where a name is due and followed by a colon, a
    // member name, whose value is cut out when the name holds a secret.
    void member_or_string() {
        bool name_due = !stack_.empty() && stack_.back().object && stack_.back().expect_name;
        std::string name;
        string(name_due ? &name : nullptr);
        if (!name_due)
            return;
        std::size_t after = pos_;
        skip_space();
        if (pos_ >= s_.size() || s_[pos_] != ':') {
            pos_ = after;
            return;
        }
        ++pos_;
        stack_.back().expect_name = false;
        if (!secret_name(name))
            return;
        skip_space();
        std::size_t begin = pos_;
        skip_value();
        if (pos_ > begin)
            cuts_.push_back({begin, pos_});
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

    // Past one value: a string, a container with everything in it (counted
    // brackets outside strings), or a bare word up to the next delimiter.
    void skip_value() {
        if (pos_ >= s_.size())
            return;
        char c = s_[pos_];
        if (c == '"') {
            string(nullptr);
            return;
        }
        if (c == '{' || c == '[') {
            std::size_t open = 0;
            while (pos_ < s_.size()) {
                char d = s_[pos_];
                if (d == '"') {
                    string(nullptr);
                    continue;
                }
                ++pos_;
                if (d == '{' || d == '[') {
                    ++open;
                } else if (d == '}' || d == ']') {
                    if (--open == 0)
                        return;
                }
            }
            return;
        }
        while (pos_ < s_.size()) {
            char d = s_[pos_];
            if (d == ',' || d == '}' || d == ']' || d == '"' || d == '{' || d == '[' || is_space(d))
                return;
            ++pos_;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<Frame> stack_;
    std::vector<std::pair<std::size_t, std::size_t>> cuts_;
};

}  // namespace

bool success_status(long long status) { return status >= 200 && status <= 204; }

bool error_reply_form(std::string_view body) {
    return !body.empty() && body.front() == '{' && body.find("\"code\":") != std::string_view::npos;
}

std::string unexpected_reply(std::string_view address, std::string_view resource,
                             std::string_view problem) {
    std::string text = "Request failed for " + std::string(address) + ": Unexpected reply";
    if (!resource.empty())
        text += " to " + std::string(resource);
    return text + ": " + std::string(problem);
}

std::string status_problem(long long status) { return "HTTP status " + std::to_string(status); }

std::string member_path(std::string_view parent, std::string_view key) {
    if (parent.empty())
        return std::string(key);
    return std::string(parent) + "." + std::string(key);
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

std::optional<std::string> redact(std::string_view json) { return Scanner(json).run(); }

}  // namespace velmora::ip
