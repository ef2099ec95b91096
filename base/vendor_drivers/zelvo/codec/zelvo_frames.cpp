#include "vendor_drivers/zelvo/codec/zelvo_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora::zelvo {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

void append_byte_hex(std::string& out, Byte b) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
}

std::string hex_joined(View bytes, std::string_view separator) {
    std::string out;
    out.reserve(bytes.size() * (2 + separator.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i && !separator.empty())
            out.append(separator);
        append_byte_hex(out, bytes[i]);
    }
    return out;
}

}  // namespace

View View::slice(std::size_t offset, std::size_t count) const {
    if (offset >= size_)
        return View(data_ + size_, 0);
    return View(data_ + offset, std::min(count, size_ - offset));
}

// ------------------------------------------------------------------ requests

void write_frame(Byte cmd, View payload, Byte* out) {
    out[0] = cmd;
    out[1] = static_cast<Byte>(payload.size() + kHeader);
    if (!payload.empty())
        std::memcpy(out + kHeader, payload.data(), payload.size());
}

std::vector<Byte> frame(Byte cmd, View payload) {
    std::vector<Byte> out(payload.size() + kHeader);
    write_frame(cmd, payload, out.data());
    return out;
}

std::array<Byte, 6> isdu_read_payload(std::uint16_t index, Byte subindex) {
    return {static_cast<Byte>(index & 0xFF), static_cast<Byte>(index >> 8), subindex, 1, 0, 0};
}

// `head` followed by `data`.
template <std::size_t N>
std::vector<Byte> joined(const std::array<Byte, N>& head, View data) {
    std::vector<Byte> out(N + data.size());
    std::memcpy(out.data(), head.data(), N);
    if (!data.empty())
        std::memcpy(out.data() + N, data.data(), data.size());
    return out;
}

std::vector<Byte> isdu_write_payload(std::uint16_t index, Byte subindex, View data) {
    std::array<Byte, 6> head{
        static_cast<Byte>(index & 0xFF), static_cast<Byte>(index >> 8), subindex, 0, 0,
        static_cast<Byte>(data.size())};
    return joined(head, data);
}

std::vector<Byte> pd_out_payload(View out) {
    return joined(std::array<Byte, 2>{0, static_cast<Byte>(out.size())}, out);
}

const std::array<Byte, 20>& discovery_datagram() {
    static const std::array<Byte, 20> datagram = [] {
        std::array<Byte, 20> d{};
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<Byte>(0xFF - i);
        return d;
    }();
    return datagram;
}

bool is_discovery_answer(View datagram) { return datagram.size() == 1 && datagram[0] == 0x30; }

// ------------------------------------------------------------------ texts

std::string hex_number(std::int64_t value) {
    // The magnitude as unsigned, so that the most negative value has one too.
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[16];
    std::size_t n = 0;
    do {
        digits[n++] = kDigits[magnitude & 0x0F];
        magnitude >>= 4;
    } while (magnitude);
    std::string out = value < 0 ? "-0x" : "0x";
    while (n)
        out.push_back(digits[--n]);
    return out;
}

std::string hex_dotted(View bytes) { return hex_joined(bytes, "."); }
std::string hex_plain(View bytes) { return hex_joined(bytes, ""); }

std::string invalid_index_text(Byte ident, std::int64_t expected) {
    return "Invalid data index: " + hex_number(ident) + ". Expected " + hex_number(expected);
}

std::string failed_command_text(std::int64_t cmd, Byte error) {
    return "Failed command " + hex_number(cmd) + ": error " + hex_number(error);
}

std::string invalid_isdu_text(View reply, std::int64_t index, std::int64_t subindex) {
    return "Invalid data received: " + hex_dotted(reply) + ". Expected read isdu " +
           std::to_string(index) + ", " + std::to_string(subindex);
}

std::string failed_isdu_text(std::int64_t index, std::int64_t subindex) {
    return "Failed read or write ISDU " + std::to_string(index) + ", " + std::to_string(subindex);
}

std::string invalid_length_text(View frame) { return "Invalid data length: " + hex_dotted(frame); }

std::string empty_page_reply_text(std::int64_t address) {
    return "Empty reply to command 0x1 at page address " + std::to_string(address);
}

std::string second_frame_text(std::string_view address, std::string_view sender, View frame) {
    std::string out = "zelvo-IP: ";
    out.append(address).append(" got second data from another address ").append(sender);
    out.append(": 0x").append(hex_plain(frame));
    return out;
}

// ------------------------------------------------------------------ replies

Check check_ident(View reply, std::int64_t expected) {
    if (!reply.has(0))
        return Check::TooShort;
    return reply[0] == expected ? Check::Ok : Check::WrongIdent;
}

CommandReply command_reply(View reply) {
    if (!reply.has(2))
        return {Check::TooShort, 0, {}};
    Byte error = reply[2];
    if (error)
        return {Check::Failed, error, {}};
    if (!reply.has(7))
        return {Check::TooShort, 0, {}};
    return {Check::Ok, 0, reply.slice(8, reply[7])};
}

IsduReply isdu_reply(View reply, std::int64_t index, std::int64_t subindex) {
    if (!reply.has(5))
        return {Check::TooShort, 0, {}, 0};
    Byte error = reply[2];
    std::int64_t got_index = reply[3] | (reply[4] << 8);
    if (got_index != index || reply[5] != subindex)
        return {Check::WrongParameter, error, {}, 0};
    if (!reply.has(7))
        return {Check::TooShort, error, {}, 0};
    View value = reply.slice(8, reply[7]);
    if (!error)
        return {Check::Ok, 0, value, 0};
    if (value.size() == 2)
        return {Check::DeviceError, error, value,
                static_cast<std::uint16_t>(value[0] << 8 | value[1])};
    return {Check::Refused, error, value, 0};
}

// ------------------------------------------------------------------ events

Event parse_event(View frame) {
    Event ev;
    if (!frame.has(4)) {
        ev.status = Check::TooShort;
        return ev;
    }
    View data = frame.slice(5, frame[4]);
    if (frame[0] == kMasterEvent) {
        ev.master = true;
        ev.code_bytes = data;
        ev.type = devices::Type::Notification;
        ev.mode = devices::Mode::SingleShot;
        return ev;
    }
    if (data.size() < 6) {
        ev.status = Check::TooShort;
        return ev;
    }
    ev.instance = data[0];
    ev.type = devices::type_of(static_cast<std::int64_t>(data[1]) << 4);
    ev.mode = devices::mode_of(static_cast<std::int64_t>(data[2]) << 6);
    ev.code = static_cast<std::uint16_t>(data[3] | data[4] << 8);
    ev.source = data[5];
    return ev;
}

std::uint64_t little_endian(View bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 8); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

int lost_device_change(std::uint64_t code) {
    switch (code) {
        case 5: return 1;    // line break
        case 153:            // device ready
        case 154: return 0;  // in operate
        default: return -1;
    }
}

// ------------------------------------------------------- the receive path

Sort sort_datagram(View datagram, bool from_other_master, bool whole_frame_awaited) {
    if (datagram.empty())
        return Sort::Drop;
    Byte ident = datagram[0];
    if (ident == kMasterEvent || ident == kDeviceEvent)
        return Sort::Event;
    if (from_other_master)
        return Sort::OtherMaster;
    if (whole_frame_awaited)
        return Sort::WholeFrame;
    if (is_discovery_answer(datagram))
        return Sort::DiscoveryAnswer;
    if (ident == kProcessDataFrame)
        return datagram.has(4) ? Sort::ProcessData : Sort::Drop;
    return Sort::Reply;
}

Notification sort_notification(View data) {
    if (data.empty())
        return Notification::Empty;
    return data[0] == kMasterEvent || data[0] == kDeviceEvent ? Notification::Event
                                                              : Notification::Reply;
}

View process_data(View frame) { return frame.has(4) ? frame.slice(5, frame[4]) : View(); }

std::int64_t stream_skip(double sample_time_ms) {
    double steps = std::floor(sample_time_ms / kStreamStepMs);
    if (!(steps > 1))  // also NaN
        return 0;
    return steps >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(steps) - 1;
}

// ------------------------------------------------------------ late replies

namespace {

// An ISDU request names its parameter: index (LE) and subindex at bytes 2-4.
bool names_parameter(std::span<const Byte> request) {
    return request.size() >= kHeader + 3 && request[0] == kIsdu;
}

}  // namespace

bool answers(std::span<const Byte> request, std::span<const Byte> reply) {
    if (request.empty() || reply.empty() || request[0] == kStreamRequest || reply[0] != request[0])
        return false;
    if (!names_parameter(request))
        return true;
    return reply.size() > 7 && reply[3] == request[2] && reply[4] == request[3] &&
           reply[5] == request[4];
}

Awaited awaited(Byte cmd, std::int64_t index, std::int64_t subindex) {
    Awaited a;
    View payload;
    std::array<Byte, 6> isdu{};
    if (cmd == kIsdu && index >= 0) {
        isdu = isdu_read_payload(static_cast<std::uint16_t>(index), static_cast<Byte>(subindex));
        payload = View(isdu.data(), isdu.size());
    }
    write_frame(cmd, payload, a.bytes.data());
    a.size = payload.size() + kHeader;
    return a;
}

std::string unanswered_text(View reply, std::span<const Byte> request) {
    Byte cmd = request.empty() ? 0 : request[0];
    if (check_ident(reply, cmd) == Check::WrongIdent)
        return invalid_index_text(reply[0], cmd);
    if (names_parameter(request) && reply.has(5) &&
        isdu_reply(reply, request[2] | request[3] << 8, request[4]).status == Check::WrongParameter)
        return invalid_isdu_text(reply, request[2] | request[3] << 8, request[4]);
    return invalid_length_text(reply);
}

Passes::Passes(double start, double timeout, std::int64_t passes)
    : start_(start), timeout_(timeout), passes_(std::max<std::int64_t>(passes, 1)) {}

double Passes::left(double now) const {
    if (!(timeout_ >= 0))  // negative or NaN: no end
        return std::numeric_limits<double>::infinity();
    double end = start_ + static_cast<double>(index_ + 1) * timeout_;
    return std::max(0.0, end - now);
}

bool Passes::next() {
    if (last())
        return false;
    ++index_;
    return true;
}

// ------------------------------------------------------------------ page read

PageRead::PageRead(std::int64_t subindex) : first_(subindex), want_(subindex == 0 ? kPageSize : 1) {
    got_.reserve(kPageSize);
}

bool PageRead::add(View data) {
    if (data.empty())
        return false;
    got_.insert(got_.end(), data.data(), data.data() + data.size());
    return true;
}

}  // namespace velmora::zelvo
