/*
 * Exercises the codec for IQI telegrams and the decoders of IQ2 fields without a device: the
 * inputs are literal bytes or pseudo-random ones from fixed seeds. Requests come from telegram,
 * which lets build fill a buffer; hand-written answers go through reply, which sets their
 * checksum, before checked passes them to check_reply and the fault is compared. Matching a reply
 * to a request takes two calls: judged sees the reply alone, answers sees the request too. Later
 * cases decode status, storage, ISDU, event and identification bytes, and the last one measures
 * time.
 */
#include "check.h"
#include "vendor_drivers/iq2/codec/iqi.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

using namespace velmora::iqi;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The compression written bit by bit, as the IO-Link standard states it.
std::uint8_t compress6_bits(std::uint8_t c) {
    auto bit = [c](int i) { return (c >> i) & 1; };
    // The upper two result bits are parities over the odd and the even bits, the lower four are
    // parities of neighbouring pairs. For c = 0x05 (bits 2 and 0) the even parity cancels to 0,
    // while k1 and k0 become 1, so the result is 0x03.
    int k5 = bit(7) ^ bit(5) ^ bit(3) ^ bit(1);
    int k4 = bit(6) ^ bit(4) ^ bit(2) ^ bit(0);
    int k3 = bit(7) ^ bit(6);
    int k2 = bit(5) ^ bit(4);
    int k1 = bit(3) ^ bit(2);
    int k0 = bit(1) ^ bit(0);
    return static_cast<std::uint8_t>(k5 << 5 | k4 << 4 | k3 << 3 | k2 << 2 | k1 << 1 | k0);
}

Bytes telegram(std::uint8_t channel, std::uint8_t command, Bytes data = {}) {
    // build gets no buffer size, so the buffer must already hold the header and all data bytes.
    Bytes out(kHeader + data.size());
    build(channel, command, data.data(), data.size(), out.data());
    return out;
}

// A reply with its checksum set: the given bytes, byte 1 completed.
Bytes reply(Bytes bytes) {
    // Byte 1 shares the channel (upper two bits) with the checksum (lower six). The sum does not
    // depend on the old lower bits, so it can be computed in place. The input needs at least two
    // bytes, and its length byte stays as given.
    bytes[1] =
        static_cast<std::uint8_t>((bytes[1] & kChannelMask) | checksum(bytes.data(), bytes.size()));
    return bytes;
}

Check checked(std::uint8_t channel, std::uint8_t command, const Bytes& r) {
    return check_reply(channel, command, r.data(), r.size());
}

}  // namespace

TEST_CASE("IQI checksum: both compressions agree on all 256 values") {
    for (int c = 0; c < 256; ++c)
        CHECK_EQ(int(compress6(std::uint8_t(c))), int(compress6_bits(std::uint8_t(c))));
}

TEST_CASE("IQI telegrams: the vectors of the master protocol") {
    // The length byte counts the bytes after itself: 0x03 for four bytes in total. In 0x43 the
    // channel gives 0x40 and the checksum 0x03.
    CHECK(telegram(kChannelIoLink, 0x12, {0x05}) == (Bytes{0x03, 0x43, 0x12, 0x05}));
    CHECK(telegram(kChannelIoLink, 40) == (Bytes{0x02, 0x73, 0x28}));
    CHECK(telegram(kChannelService, kServiceCommand, {0x01}) == (Bytes{0x03, 0xE4, 0x7F, 0x01}));
    // A confirmation repeats the command with the top bit set, 0x12 | 0x80 = 0x92. Byte 1 is the
    // channel 0x40 with the checksum 0x18; 0x59 below changes nothing but one checksum bit.
    Bytes good{0x04, 0x58, 0x92, 0x41, 0x42};
    CHECK_EQ(int(checksum(good.data(), good.size())), 0x18);
    CHECK(checked(kChannelIoLink, 0x12, good).fault == Fault::None);
    good[1] = 0x59;
    CHECK(checked(kChannelIoLink, 0x12, good).fault == Fault::Checksum);
}

TEST_CASE("IQI checksum: length byte and checksum bits are not covered; result in 0..63") {
    std::mt19937 gen(7);
    for (int round = 0; round < 500; ++round) {
        Bytes t(2 + gen() % 40);
        for (auto& b : t)
            b = std::uint8_t(gen());
        std::uint8_t sum = checksum(t.data(), t.size());
        CHECK(sum < 64);
        Bytes other = t;
        // Inverting the length byte and replacing the six checksum bits must leave the sum as it
        // was. This is what lets a sender compute the sum before storing it and a receiver compute
        // it over the finished telegram.
        other[0] ^= 0xFF;
        other[1] = std::uint8_t((t[1] & 0xC0) | sum);
        CHECK_EQ(int(checksum(other.data(), other.size())), int(sum));
    }
}

TEST_CASE("IQI build: data up to the limit, length byte data + 2") {
    Bytes data(kMaxData, 0xA5);
    Bytes t = telegram(kChannelIoLink, 35, data);
    // The largest telegram fills the length byte exactly: 253 data bytes + 2 = 255. One more data
    // byte would no longer fit in it.
    CHECK_EQ(int(t[0]), 255);
    CHECK(checked(kChannelIoLink, 35, reply({0x02, 0x40, 35 | 0x80})).fault == Fault::None);
    CHECK_EQ(
        too_big_text(255),
        std::string("IQI communication send data size is too big, more than 254 Bytes: 255 Bytes"));
    CHECK_EQ(
        too_big_text(254),
        std::string("IQI communication send data size is too big, more than 254 Bytes: 254 Bytes"));
}

TEST_CASE("IQI reply check: the faults in their order, with their texts") {
    // checksum before the error code
    Bytes err{0x04, 0x00, 0x15, 0x01};
    // The sum is below 64, so flipping its lowest bit leaves the channel bits at 0. The bytes
    // still look like an error telegram, yet the checksum fault has to win, because an error code
    // from damaged bytes means nothing.
    err[1] = std::uint8_t(checksum(err.data(), err.size()) ^ 1);
    CHECK(checked(kChannelIoLink, 0x12, err).fault == Fault::Checksum);
    CHECK_EQ(fault_text(checked(kChannelIoLink, 0x12, err)),
             std::string("IQI telegram response checksum error"));

    // Channel bits of 0 mark an error telegram. Its code is read high byte first from bytes 2 and
    // 3, so 0x15, 0x01 gives 0x1501, and no confirmation of the command is asked for.
    Check code = checked(kChannelIoLink, 0x12, reply({0x04, 0x00, 0x15, 0x01}));
    CHECK(code.fault == Fault::ErrorCode);
    CHECK_EQ(fault_text(code), std::string("IQI communication error code 0x1501"));
    CHECK_EQ(fault_text(checked(kChannelIoLink, 1, reply({0x04, 0x00, 0x00, 0xab}))),
             std::string("IQI communication error code 0x00AB"));

    // The code 0x0056 in bytes 2 and 3 selects the longer text. Index 24 comes from bytes 5 and 6
    // (0x0018), the subindex from byte 7 and the inner error code 0x8011 from bytes 8 and 9.
    Bytes cached{0x0A, 0x00, 0x00, 0x56, 0x01, 0x00, 0x18, 0x00, 0x80, 0x11};
    CHECK_EQ(fault_text(checked(kChannelIoLink, 39, reply(cached))),
             std::string("ISDU read index: 24, subindex: 0 cached operation failed. "
                         "Error code: 0x8011"));
    cached[4] = 2;
    cached[7] = 255;
    CHECK_EQ(fault_text(checked(kChannelIoLink, 37, reply(cached))),
             std::string("ISDU write index: 24, subindex: 255 cached operation failed. "
                         "Error code: 0x8011"));

    // Both replies carry the right confirmation, 0x92, so the channel is the one thing wrong with
    // them.
    for (std::uint8_t ch : {std::uint8_t(0xC0), std::uint8_t(0x80)}) {
        Check c = checked(kChannelIoLink, 0x12, reply({0x02, ch, 0x92}));
        CHECK(c.fault == Fault::Channel);
        CHECK_EQ(fault_text(c), std::string("Wrong IQI response communication channel"));
    }
    // The command comes back without its top bit, as a plain echo of the request would look.
    Check echo = checked(kChannelIoLink, 0x12, reply({0x02, 0x40, 0x12}));
    CHECK(echo.fault == Fault::Confirmation);
    CHECK_EQ(fault_text(echo), std::string("IQI command confirmation is absent"));
    CHECK(checked(kChannelService, kServiceCommand, reply({0x02, 0xC0, 0xFF})).fault ==
          Fault::None);
}

TEST_CASE("IQI replies: which a request may have, and which the checks alone judge") {
    // The two helpers both require judged to be true, so they differ in answers alone. A reply
    // that judged refuses fails either one and belongs in the loop further down.
    auto may = [](std::uint8_t channel, std::uint8_t command, const Bytes& r) {
        Bytes request = telegram(channel, command, {0x05});
        return judged(r.data(), r.size()) && answers(request, r);
    };
    auto other = [](std::uint8_t channel, std::uint8_t command, const Bytes& r) {
        Bytes request = telegram(channel, command);
        return judged(r.data(), r.size()) && !answers(request, r);
    };
    // its own confirmation, or an error telegram, which names no command
    CHECK(may(kChannelIoLink, 0x12, telegram(kChannelIoLink, 0x92, {0x41, 0x42})));
    CHECK(may(kChannelService, kServiceCommand, telegram(kChannelService, 0xFF)));
    CHECK(may(kChannelIoLink, 0x12, reply({0x04, 0x00, 0x15, 0x01})));
    // 0x93 would confirm command 0x13 on the IO-Link channel, but with channel bits 0 it is the
    // high byte of error code 0x9301. The same two bytes on channel 0x40 are refused as an answer
    // below.
    CHECK(may(kChannelIoLink, 0x12, reply({0x04, 0x00, 0x93, 0x01})));
    CHECK(may(kChannelService, kServiceCommand, reply({0x04, 0x00, 0x15, 0x01})));
    // a confirmation of another request: the late reply of an ISDU read start
    // while a write start waits, another command, the other channel
    CHECK(other(kChannelIoLink, 36, telegram(kChannelIoLink, 38 | 0x80)));
    CHECK(other(kChannelIoLink, 0x12, reply({0x03, 0x40, 0x93, 0x01})));
    CHECK(other(kChannelIoLink, 0x12, telegram(kChannelService, 0xFF, {0x01})));
    CHECK(other(kChannelService, kServiceCommand, telegram(kChannelIoLink, 0x92, {0x41})));
    // taken for the reply and refused by the checks: no confirmation, a channel
    // without confirmations, a checksum error, too short
    Bytes bad = telegram(kChannelIoLink, 0x93);
    bad[1] ^= 1;
    for (const Bytes& r :
         {telegram(kChannelIoLink, 0x12), telegram(kChannelIoLink, 0x13),
          telegram(kChannelService, 0x92), telegram(0x80, 0x93), bad, Bytes{0x01, 0x40}}) {
        // The two functions must agree: whatever judged turns away has to get a fault from
        // check_reply as well, or a reply nobody matched to a request could pass as good.
        CHECK(!judged(r.data(), r.size()));
        CHECK(checked(kChannelIoLink, 0x12, r).fault != Fault::None);
    }
    CHECK(!judged(nullptr, 0));
    CHECK(!answers({}, telegram(kChannelIoLink, 0x92)));
}

TEST_CASE("IQI telegram sizes: a length byte and as many bytes") {
    Bytes t = telegram(kChannelIoLink, 0x92, {0x41, 0x42});
    CHECK_EQ(telegram_size(t.data(), t.size()), t.size());
    Bytes two = t;
    two.insert(two.end(), t.begin(), t.end());
    CHECK_EQ(telegram_size(two.data(), two.size()), t.size());
    // 0 means that the telegram is not complete yet: the length byte 4 asks for five bytes and
    // four are there.
    CHECK_EQ(telegram_size(t.data(), t.size() - 1), std::size_t{0});
    const std::uint8_t zero[] = {0x00, 0x05};
    // A length byte of 0 is a telegram of one byte, not 0. A reader that advances by the result
    // therefore moves on instead of waiting for more.
    CHECK_EQ(telegram_size(zero, 2), std::size_t{1});
    CHECK_EQ(telegram_size(nullptr, 0), std::size_t{0});
}

TEST_CASE("IQI reply check: replies shorter than a checked field are refused") {
    CHECK(check_reply(kChannelIoLink, 1, nullptr, 0).fault == Fault::TooShort);
    CHECK(checked(kChannelIoLink, 1, {0x01, 0x40}).fault == Fault::TooShort);
    // reply gives these bytes a valid checksum, so the missing second byte of the error code is
    // what gets reported. The nine-byte case below likewise lacks the last byte of its inner code.
    CHECK(checked(kChannelIoLink, 1, reply({0x02, 0x00, 0x15})).fault == Fault::TooShort);
    Bytes cached{0x09, 0x00, 0x00, 0x56, 0x01, 0x00, 0x18, 0x00, 0x80};
    Check c = checked(kChannelIoLink, 39, reply(cached));
    CHECK(c.fault == Fault::TooShort);
    CHECK_EQ(fault_text(c), std::string("IQI telegram response too short"));
}

TEST_CASE("IQI reply check: random replies never read beyond their bytes") {
    std::mt19937 gen(11);
    // One counter for each fault, indexed by the value of the enum, which must therefore stay
    // within 0 to 6.
    int seen[7] = {};
    for (int round = 0; round < 20000; ++round) {
        std::size_t size = gen() % 14;
        // exactly sized heap blocks: a sanitizer build catches a read past the end
        std::uint8_t* r = new std::uint8_t[size ? size : 1];
        // About a quarter of the bytes are forced to 0x56, because purely random bytes would
        // seldom form the code 0x0056 and reach the longest error telegram.
        for (std::size_t i = 0; i < size; ++i)
            r[i] = std::uint8_t(gen() % 4 ? gen() : 0x56);
        // A random checksum fits about once in 64 replies. Setting it in half of the rounds lets
        // enough of them get to the later checks.
        if (size >= 2 && gen() % 2)
            r[1] = std::uint8_t((r[1] & 0xC0) | checksum(r, size));
        std::uint8_t command = std::uint8_t(gen());
        Check c = check_reply(kChannelIoLink, command, r, size);
        ++seen[int(c.fault)];
        Bytes request = telegram(kChannelIoLink, command);
        // A well-formed reply that belongs to another request must fail on the channel or the
        // confirmation, not on its own bytes.
        if (judged(r, size) && !answers(request, std::span<const std::uint8_t>(r, size)))
            CHECK(c.fault == Fault::Confirmation || c.fault == Fault::Channel);
        if (!judged(r, size))
            CHECK(c.fault != Fault::None);
        CHECK(telegram_size(r, size) <= size);
        CHECK(c.fault != Fault::None || size >= kHeader);
        delete[] r;
    }
    // If a kind of fault never came up, the conditions above would have passed without testing it.
    for (int kind = 0; kind < 7; ++kind)
        CHECK(seen[kind] > 0);
}

TEST_CASE("IQ2 status byte and port states") {
    Status s = status(0x35);
    // 0x35 is 0011 0101: the low three bits give state 5, bits 4 and 5 the two flags expected
    // next. 0xC8 sets the remaining flags, bits 3, 6 and 7.
    CHECK_EQ(int(s.state), 5);
    CHECK(s.pdInInvalid && s.event && !s.pdOutInvalid && !s.od && !s.pdOutSet);
    CHECK(status(0xC8).od && status(0xC8).pdOutSet && status(0xC8).pdOutInvalid);
    // Indexed by state. States 3 and 5 both mean operate, so the way back is not unique:
    // mode_value gives 5 for it.
    const int modes[] = {mode::kInactive, mode::kSioOutput,  mode::kSioInput,
                         mode::kOperate,  mode::kPreoperate, mode::kOperate};
    for (int state = 0; state < 6; ++state)
        CHECK_EQ(mode_of_state(state).value_or(-1), modes[state]);
    CHECK(!mode_of_state(6) && !mode_of_state(7));
    CHECK_EQ(int(mode_value(mode::kOperate).value_or(9)), 5);
    CHECK_EQ(int(mode_value(mode::kPreoperate).value_or(9)), 4);
    CHECK_EQ(int(mode_value(mode::kSioInput).value_or(9)), 2);
    CHECK_EQ(int(mode_value(mode::kSioOutput).value_or(9)), 1);
    CHECK_EQ(int(mode_value(mode::kInactive).value_or(9)), 0);
    // 256 would become 0 if it were narrowed to a byte before the check, so the range has to be
    // tested on the full int.
    for (int refused : {2, 3, 5, 7, 9, 10, 11, 256, -1})
        CHECK(!mode_value(refused));
}

TEST_CASE("IQ2 data storage: rows written and configurations read back") {
    struct Row {
        int cfg;
        DsRow row;
    };
    const Row rows[] = {
        {data_storage::kDisabled, {1, 0, 0}}, {data_storage::kUploadDownload, {0, 1, 1}},
        {data_storage::kUpload, {0, 0, 1}},   {data_storage::kDownload, {0, 1, 0}},
        {data_storage::kEnabled, {0, 0, 0}},  {77, {0, 0, 0}}};
    for (const Row& r : rows) {
        DsRow got = ds_row(r.cfg);
        CHECK(got.disabled == r.row.disabled && got.download == r.row.download &&
              got.upload == r.row.upload);
        // The unknown configuration 77 writes the same zeros as kEnabled and would be read back as
        // that, so it is left out of the round trip.
        if (r.cfg != 77)
            CHECK_EQ(ds_cfg(got.disabled, got.download, got.upload), r.cfg);
    }
    // A disabled field of 1 overrides the other two; a 2 there does not count as disabled.
    CHECK_EQ(ds_cfg(1, 1, 1), data_storage::kDisabled);
    CHECK_EQ(ds_cfg(2, 1, 0), data_storage::kDownload);
}

TEST_CASE("IQ2 ISDU address, results and raw events") {
    std::uint8_t a[3];
    CHECK(isdu_address(65535, 255, a) && a[0] == 0xFF && a[1] == 0xFF && a[2] == 0xFF);
    // The index is stored high byte first, then the subindex: 16 and 0 become 00 10 00. Values
    // outside 0..65535 and 0..255 are refused, not cut off.
    CHECK(isdu_address(16, 0, a) && a[0] == 0 && a[1] == 0x10 && a[2] == 0);
    CHECK(!isdu_address(65536, 0, a) && !isdu_address(-1, 0, a) && !isdu_address(0, 256, a));

    const std::uint8_t ok[] = {0x00, 0x41}, err[] = {0x80, 0x11, 0x22}, one[] = {0x80};
    // A first byte of 0 means success, whatever follows. Otherwise up to two bytes form the code,
    // so err gives 0x8011 without its third byte and a lone 0x80 stays 0x80. No bytes at all give
    // no result.
    CHECK(isdu_result(ok, 2)->ok);
    CHECK(isdu_result(ok, 1)->ok);
    CHECK(!isdu_result(err, 3)->ok && isdu_result(err, 3)->code == 0x8011);
    CHECK(isdu_result(one, 1)->code == 0x80);
    CHECK(!isdu_result(ok, 0));

    const std::uint8_t lost[] = {0x00, 0x18, 0x00, 0xFC}, device[] = {0x00, 0x50, 0x00, 0x94};
    RawEvent e = *raw_event(lost, 4);
    // In the IO-Link event qualifier the low three bits are the instance and bit 3 the source:
    // 0xFC gives 4 and master, 0x94 gives 4 and device.
    CHECK(e.code == 0x1800 && e.qualifier == 0xFC && e.instance == 4 && e.master);
    RawEvent d = *raw_event(device, 4);
    CHECK(d.code == 0x5000 && d.instance == 4 && !d.master);
    CHECK(!raw_event(lost, 3));
}

TEST_CASE("IQ2 master info, discovery and identification fields") {
    const std::uint8_t v[] = {0x03, 0x0A, 0xFF};
    // Each part is printed in decimal, so 0x0A becomes "10"; the third byte is not used.
    CHECK_EQ(stack_version(v, 3).value_or(""), std::string("3.10"));
    CHECK(!stack_version(v, 1));
    std::uint8_t d[30] = {};
    const std::uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // The address takes the last six of the 30 bytes, 24 to 29, which is why 29 bytes are refused.
    for (int i = 0; i < 6; ++i)
        d[24 + i] = mac[i];
    CHECK_EQ(discovery_mac(d, 30).value_or(""), std::string("00:1a:2b:3c:4d:5e"));
    CHECK(!discovery_mac(d, 29));
    const std::uint8_t id[] = {0x00, 0x02, 0x40};
    CHECK_EQ(big_endian(id, 3), std::uint64_t(0x240));
    CHECK_EQ(big_endian(id, 0), std::uint64_t(0));
    const std::uint8_t text[] = {'1', 0, '2', 0, 0};
    // The NUL between the digits goes too, not just the trailing ones, so the text does not end at
    // the first NUL.
    CHECK_EQ(without_nul(text, 5), std::string("12"));
}

TEST_CASE("IQI round of a 32-byte telegram: build, checksum, reply check") {
    Bytes data(29, 0x5A);
    Bytes out(kHeader + data.size());
    Bytes answer = reply(Bytes{31, 0x40, 35 | 0x80});
    answer.resize(32, 0x33);
    // The bytes added by resize change the sum, so the checksum of the three-byte reply no longer
    // holds and is set again. Length byte 31 fits the 32 bytes.
    answer = reply(answer);
    using clock = std::chrono::steady_clock;
    double best = 1e9;
    unsigned sink = 0;
    for (int batch = 0; batch < 20; ++batch) {
        auto t0 = clock::now();
        for (int i = 0; i < 10000; ++i) {
            // A changing first byte gives each round its own checksum work, and sink, printed at
            // the end, keeps the optimizer from dropping the calls.
            data[0] = std::uint8_t(i);
            build(kChannelIoLink, 35, data.data(), data.size(), out.data());
            sink += out[1];
            sink += unsigned(check_reply(kChannelIoLink, 35, answer.data(), answer.size()).fault);
        }
        double ns = std::chrono::duration<double, std::nano>(clock::now() - t0).count() / 10000;
        // The fastest batch counts, since interruptions by other processes can only make a batch
        // slower.
        best = ns < best ? ns : best;
    }
    std::cout << "  IQI 32-byte round: " << best << " ns (" << (sink & 1) << ")\n";
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    // The limit applies to builds with NDEBUG and without AddressSanitizer; elsewhere the time is
    // printed but not judged.
    CHECK(best < 1000.0);
#endif
}
