#include "tmg_frame.h"

#include <algorithm>

namespace velmora::tmg {

namespace {

std::string hex_digits(View data, std::string_view delim, const char* digits) {
    std::string out;
    out.reserve(data.size() * (2 + delim.size()));
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i)
            out.append(delim);
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0xF]);
    }
    return out;
}

// data[offset, offset + width) as a slice takes it.
View slice(View data, std::size_t offset, std::size_t width) {
    if (offset >= data.size())
        return {};
    return data.subspan(offset, std::min(width, data.size() - offset));
}

}  // namespace

std::uint64_t le(View data, std::size_t offset, std::size_t width) {
    View part = slice(data, offset, width);
    std::uint64_t v = 0;
    for (std::size_t i = part.size(); i-- > 0;)
        v = v << 8 | part[i];
    return v;
}

std::uint64_t be(View data, std::size_t offset, std::size_t width) {
    std::uint64_t v = 0;
    for (std::uint8_t b : slice(data, offset, width))
        v = v << 8 | b;
    return v;
}

void put_le16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_be(Bytes& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string hex(View data, std::string_view delim) {
    return hex_digits(data, delim, "0123456789ABCDEF");
}

std::string hex_lower(View data, std::string_view delim) {
    return hex_digits(data, delim, "0123456789abcdef");
}

Bytes frame(std::uint8_t command, std::uint8_t port, View payload) {
    Bytes out;
    out.reserve(5 + payload.size());
    put_le16(out, static_cast<std::uint16_t>(5 + payload.size()));
    out.push_back(kMarker);
    out.push_back(command);
    out.push_back(port);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes isdu_read(std::uint8_t port, std::uint16_t index, std::uint8_t subindex) {
    const std::uint8_t payload[] = {static_cast<std::uint8_t>(index & 0xFF),
                                    static_cast<std::uint8_t>(index >> 8), subindex};
    return frame(code::kIsduRead, port, payload);
}

Bytes isdu_write(std::uint8_t port, std::uint16_t index, std::uint8_t subindex, View data) {
    Bytes payload{static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>(index >> 8),
                  subindex, static_cast<std::uint8_t>(data.size())};
    payload.insert(payload.end(), data.begin(), data.end());
    return frame(code::kIsduWrite, port, payload);
}

Bytes set_command(std::uint8_t port, std::uint8_t cmd) {
    const std::uint8_t payload[] = {0x00, cmd};
    return frame(code::kSetCommand, port, payload);
}

std::size_t declared_length(View frame) { return static_cast<std::size_t>(le(frame, 0, 2)); }

Check check_frame(View frame) {
    if (frame.size() < kHeader)
        return Check::TooShort;
    if (frame[2] != kMarker)
        return Check::BadFormat;
    if (frame.size() < declared_length(frame))
        return Check::WrongLength;
    return Check::Ok;
}

Negative negative(View tail, std::optional<std::uint8_t> request_port) {
    if (tail.size() == 3 && tail[0] == kMarker && request_port && tail[1] == *request_port)
        return Negative::MasterError;
    if (tail.size() < 4)
        return Negative::Unexpected;
    return Negative::IoLinkError;
}

std::string invalid_format_text(View frame) { return "Invalid data format: " + hex(frame, "."); }

std::string wrong_length_text(View frame) {
    return "Wrong data length: " + std::to_string(frame.size()) + "/" +
           std::to_string(declared_length(frame)) + " Bytes";
}

std::string too_short_text(View frame) {
    return "Received data too short: " + hex_lower(frame, ".");
}

// ----------------------------------------------------------- what arrives

Kind kind(View f) {
    if (f.size() < kHeader || f[2] != kMarker)
        return Kind::Reply;
    if (f[3] == code::kEvent)
        return Kind::Event;
    return f[3] == code::kStream ? Kind::Stream : Kind::Reply;
}

bool processable(View f, Kind k, bool sized_samples) {
    if (f.size() <= kHeader || f.size() < declared_length(f))
        return false;
    switch (k) {
        case Kind::Event: return f.size() >= kEventFrame;
        case Kind::Stream:
            if (!sized_samples)
                return f.size() > kHeader + 1;
            return f.size() > 6 && f[6] > 0 && f.size() >= std::size_t{7} + f[6];
        case Kind::Reply: break;
    }
    return false;
}

namespace {

bool confirms(std::uint8_t request, std::uint8_t reply) {
    switch (request) {
        case code::kIsduRead: return reply == code::kIsduReadConf;
        case code::kIsduWrite: return reply == code::kIsduWriteConf;
        case code::kPdTransfer: return reply == code::kPdTransfer || reply == code::kPdIn;
        default: return reply == request;
    }
}

bool code_answers(View request, View reply) {
    return confirms(request[3], reply[3]) || reply[3] == request[3] ||
           reply[3] == code::kMasterError;
}

}  // namespace

bool answers(View request, View reply) {
    if (request.size() <= kHeader || reply.size() <= kHeader || reply[4] != request[4])
        return false;
    return code_answers(request, reply);
}

bool stray(View request, View reply) {
    if (request.size() < kHeader || reply.size() < kHeader || reply[2] != kMarker)
        return false;
    return !code_answers(request, reply);
}

// --------------------------------------------------------- replies matched

bool one_reply(View request) { return request.size() <= 3 || request[3] != code::kDsRead; }

// ---------------------------------------------------------------- receiver

std::optional<bool> frame_start(View head) {
    if (head.size() < 2)
        return std::nullopt;
    const std::size_t length = declared_length(head);
    if (length <= kHeader)
        return false;
    if (head.size() < 3)
        return std::nullopt;
    if (head[2] != kMarker)
        return false;
    if (head.size() < kHeader)
        return std::nullopt;
    const bool unsolicited = head[3] == code::kEvent || head[3] == code::kStream;
    return !(unsolicited && length > kMaxUnsolicited);
}

FrameReader::FrameReader(View carried, std::size_t older)
    : buf_(carried.begin(), carried.end()), older_(older) {}

std::size_t FrameReader::expected() const {
    if (!length_known())
        return 2;
    return declared_length(buf_);
}

std::size_t FrameReader::wanted(std::size_t waiting) const {
    if (!length_known())
        return std::max<std::size_t>(waiting, 2 - buf_.size());
    return complete() ? 0 : expected() - buf_.size();
}

void FrameReader::feed(View data) { buf_.insert(buf_.end(), data.begin(), data.end()); }

std::size_t FrameReader::out_of_step() const {
    const View all(buf_);
    std::size_t n = 0;
    while (n < all.size() && frame_start(all.subspan(n)) == false)
        ++n;
    return n;
}

bool FrameReader::at_frame() const { return frame_start(buf_) == true; }

bool FrameReader::complete() const { return at_frame() && buf_.size() >= expected(); }

View FrameReader::frame() const { return View(buf_).first(std::min(expected(), buf_.size())); }

View FrameReader::rest() const { return View(buf_).subspan(frame().size()); }

void FrameReader::drop(std::size_t n) {
    n = std::min(n, buf_.size());
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
    older_ = older_ > n ? older_ - n : 0;
}

}  // namespace velmora::tmg
