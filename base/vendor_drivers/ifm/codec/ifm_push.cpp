#include "vendor_drivers/ifm/codec/ifm_push.h"

#include <algorithm>

namespace velmora::ifm {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The end of a notification's text: the JSON document's last four braces,
// the last chunk and the empty line.
constexpr std::string_view kTerminator = "}}}}\r\n0\r\n\r\n";
constexpr std::size_t kFirstRead = 160;
constexpr std::size_t kSizeRead = 32;
constexpr std::size_t kMargin = 16;

bool starts_with(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

bool parse_hex(std::string_view text, std::size_t& value) {
    if (text.empty() || text.size() > 16)
        return false;
    std::size_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0)
            return false;
        v = v << 4 | static_cast<unsigned>(d);
    }
    value = v;
    return true;
}

}  // namespace

void PushAssembler::feed(std::string_view bytes) {
    if (stop_ || overflow_)
        return;
    buf_.append(bytes);
    run();
}

std::size_t PushAssembler::want() const {
    switch (state_) {
        case State::Size: return kSizeRead;
        case State::Data: return need_ + kMargin;
        case State::DataEnd: return kMargin;
        default: return kFirstRead;
    }
}

bool PushAssembler::line(std::string& out) {
    std::size_t at = buf_.find(kCrLf, scan_);
    if (at == std::string::npos) {
        scan_ = buf_.empty() ? 0 : buf_.size() - 1;
        if (cur_.text.size() + buf_.size() > kPushCap)
            overflow_ = true;  // a line longer than any message may be
        return false;
    }
    out.assign(buf_, 0, at);
    cur_.text.append(buf_, 0, at + kCrLf.size());
    buf_.erase(0, at + kCrLf.size());
    scan_ = 0;
    return true;
}

void PushAssembler::reset_message() {
    cur_ = PushMessage{};
    state_ = State::Request;
    started_ = false;
    typeOk_ = chunkedOk_ = false;
    need_ = 0;
}

void PushAssembler::complete() {
    done_.push_back(std::move(cur_));
    reset_message();
}

void PushAssembler::run() {
    std::string text;
    for (;;) {
        if (cur_.text.size() > kPushCap) {
            overflow_ = true;
            return;
        }
        if (!buf_.empty())
            started_ = true;
        switch (state_) {
            case State::Request:
                if (!line(text))
                    return;
                if (text == ";") {
                    stop_ = true;
                    return;
                }
                if (starts_with(text, "POST ")) {
                    state_ = State::Headers;
                } else if (cur_.text.size() >= kTerminator.size() &&
                           cur_.text.compare(cur_.text.size() - kTerminator.size(),
                                             kTerminator.size(), kTerminator) == 0) {
                    cur_.verdict = PushMessage::Verdict::NoRequest;
                    complete();
                }
                break;
            case State::Headers:
                if (!line(text))
                    return;
                if (text == "Content-Type: application/json")
                    typeOk_ = true;
                else if (text == "Transfer-Encoding: chunked")
                    chunkedOk_ = true;
                else if (text.empty()) {
                    if (typeOk_ && chunkedOk_) {
                        state_ = State::Size;
                    } else {
                        cur_.verdict = PushMessage::Verdict::NoRequest;
                        state_ = State::Skip;
                    }
                }
                break;
            case State::Size: {
                if (!line(text))
                    return;
                std::size_t size = 0;
                if (!parse_hex(text, size)) {
                    cur_.verdict = PushMessage::Verdict::BadSize;
                    cur_.sizeLine = text;
                    state_ = State::Skip;
                } else if (size > kPushCap || cur_.text.size() + size > kPushCap) {
                    overflow_ = true;
                    return;
                } else if (size == 0) {
                    state_ = State::Trailer;
                } else {
                    cur_.expected = need_ = size;
                    state_ = State::Data;
                }
                break;
            }
            case State::Data: {
                if (buf_.empty())
                    return;
                std::size_t n = std::min(need_, buf_.size());
                cur_.body.append(buf_, 0, n);
                cur_.text.append(buf_, 0, n);
                buf_.erase(0, n);
                need_ -= n;
                if (need_ == 0)
                    state_ = State::DataEnd;
                break;
            }
            case State::DataEnd: {
                if (buf_.size() < kCrLf.size())
                    return;
                if (starts_with(buf_, kCrLf)) {
                    cur_.text.append(kCrLf);
                    buf_.erase(0, kCrLf.size());
                    state_ = State::Size;
                    break;
                }
                // Data runs on past its announced size: its length up to the line end.
                std::size_t end = buf_.find(kCrLf);
                if (end == std::string::npos) {
                    if (buf_.size() > kPushCap)
                        overflow_ = true;
                    return;
                }
                cur_.verdict = PushMessage::Verdict::BadChunk;
                cur_.length = cur_.expected + end;
                cur_.body.clear();
                state_ = State::Skip;
                break;
            }
            case State::Trailer:
                if (!line(text))
                    return;
                if (text.empty())
                    complete();
                break;
            case State::Skip: {
                // A message that is not parsed ends with the terminator of a notification.
                std::size_t keep = std::min(cur_.text.size(), kTerminator.size() - 1);
                std::string window = cur_.text.substr(cur_.text.size() - keep) + buf_;
                std::size_t at = window.find(kTerminator);
                if (at == std::string::npos) {
                    cur_.text += buf_;
                    buf_.clear();
                    if (cur_.text.size() > kPushCap)
                        overflow_ = true;
                    return;
                }
                std::size_t used = at + kTerminator.size() - keep;
                cur_.text.append(buf_, 0, used);
                buf_.erase(0, used);
                complete();
                break;
            }
        }
    }
}

void PushAssembler::finish() {
    if (!started_ && buf_.empty())
        return;
    cur_.text += buf_;
    buf_.clear();
    if (state_ == State::Request || (state_ == State::Headers && !(typeOk_ && chunkedOk_)))
        cur_.verdict = PushMessage::Verdict::NoRequest;
    complete();
}

PushMessage PushAssembler::take() {
    PushMessage out = std::move(done_.front());
    done_.pop_front();
    return out;
}

}  // namespace velmora::ifm
