/*
 * Runs the zelvo codec on hand-written byte vectors: it builds request frames, decodes replies,
 * events and process data, sorts datagrams, pairs replies with requests and compares the error
 * texts. A frame begins with an ident byte and a length byte that counts the whole frame, so the
 * shortest request is two bytes. Decoded results can be views into the input, so a frame whose
 * data is read later is kept in a named variable. The last case feeds random bytes to the decoders
 * and checks that returned views stay inside the input.
 */
#include "check.h"
#include "vendor_drivers/zelvo/codec/zelvo_frames.h"

#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace velmora::zelvo;
namespace devices = velmora::devices;

namespace {

using Bytes = std::vector<Byte>;

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<Byte>(v));
    return out;
}

// The result points into b and owns nothing. A temporary passed here lives until the end of the
// full expression, enough for one CHECK but not for a view kept after it.
View view(const Bytes& b) { return View(b.data(), b.size()); }

std::string hex(const Bytes& b) { return hex_plain(view(b)); }

}  // namespace

TEST_CASE("zelvo frames: requests as the masters expect them") {
    CHECK_EQ(hex(frame(4, View())), std::string("0402"));
    CHECK_EQ(hex(frame(1, view(bytes({5})))), std::string("010305"));
    // The length byte counts the ident and itself, so the payload may have at most 253 bytes: 253
    // + 2 = 255, the largest value one byte holds.
    Bytes full(kMaxPayload, 0xAA);
    Bytes longest = frame(0x20, view(full));
    CHECK_EQ(longest.size(), std::size_t{255});
    CHECK_EQ(int(longest[1]), 255);

    // The index goes out low byte first (34 12), then the subindex 02, then 01, which marks a
    // read: the writes below have 00 there.
    auto read = isdu_read_payload(0x1234, 2);
    CHECK_EQ(hex(frame(kIsdu, View(read.data(), read.size()))), std::string("0408341202010000"));
    // Unlike the index, the data length is sent high byte first: 00 03 for three bytes. The frame
    // length is 2 + 6 + 3 = 11, or 0b.
    Bytes abc = bytes({0x41, 0x42, 0x43});
    CHECK_EQ(hex(frame(kIsdu, view(isdu_write_payload(24, 0, view(abc))))),
             std::string("040b180000000003414243"));
    CHECK_EQ(hex(frame(kIsdu, view(isdu_write_payload(0x18, 0, View())))),
             std::string("0408180000000000"));
    CHECK_EQ(hex(frame(kPdOut, view(pd_out_payload(view(bytes({0x12, 0x34})))))),
             std::string("060600021234"));
    CHECK_EQ(hex(frame(kPdOut, view(pd_out_payload(View())))), std::string("06040000"));
    Byte valid = kPdValid;
    CHECK_EQ(hex(frame(kPdOutValid, View(&valid, 1))), std::string("080398"));

    const auto& discovery = discovery_datagram();
    CHECK_EQ(hex_plain(View(discovery.data(), discovery.size())),
             std::string("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0efeeedec"));
    CHECK(is_discovery_answer(view(bytes({0x30}))));
    CHECK(!is_discovery_answer(view(bytes({0x30, 0x30}))));
    CHECK(!is_discovery_answer(view(bytes({0x31}))));
    CHECK(!is_discovery_answer(View()));
}

TEST_CASE("zelvo frames: texts") {
    CHECK_EQ(hex_number(4), std::string("0x4"));
    CHECK_EQ(hex_number(32), std::string("0x20"));
    CHECK_EQ(hex_number(0), std::string("0x0"));
    CHECK_EQ(hex_number(255), std::string("0xff"));
    CHECK_EQ(hex_number(-4), std::string("-0x4"));
    // The smallest value has no positive counterpart in 64 signed bits, so the digits have to come
    // from an unsigned magnitude.
    CHECK_EQ(hex_number(INT64_MIN), std::string("-0x8000000000000000"));
    CHECK_EQ(invalid_index_text(3, 4), std::string("Invalid data index: 0x3. Expected 0x4"));
    CHECK_EQ(failed_command_text(0x20, 1), std::string("Failed command 0x20: error 0x1"));
    Bytes reply = bytes({4, 8, 0x80, 0x34, 0x12, 3});
    CHECK_EQ(invalid_isdu_text(view(reply), 0x1234, 2),
             std::string("Invalid data received: 04.08.80.34.12.03. Expected read isdu 4660, 2"));
    CHECK_EQ(failed_isdu_text(24, 0), std::string("Failed read or write ISDU 24, 0"));
    CHECK_EQ(invalid_length_text(view(bytes({4, 8}))), std::string("Invalid data length: 04.08"));
    CHECK_EQ(invalid_length_text(View()), std::string("Invalid data length: "));
    CHECK_EQ(empty_page_reply_text(3), std::string("Empty reply to command 0x1 at page address 3"));
    CHECK_EQ(second_frame_text("10.0.0.2", "10.0.0.3", view(bytes({1, 10, 0xAB}))),
             std::string("zelvo-IP: 10.0.0.2 got second data from another address 10.0.0.3: "
                         "0x010aab"));
}

TEST_CASE("zelvo frames: command replies") {
    CHECK(check_ident(view(bytes({4, 2, 1})), 4) == Check::Ok);  // the error byte is not looked at
    CHECK(check_ident(view(bytes({3})), 4) == Check::WrongIdent);
    CHECK(check_ident(View(), 4) == Check::TooShort);

    // Byte 2 holds the error, byte 7 the data length here, and the data starts at byte 8.
    Bytes ok = bytes({0x20, 0x0B, 0, 0, 0, 0, 0, 3, 0x61, 0x62, 0x63});
    CommandReply r = command_reply(view(ok));
    CHECK(r.status == Check::Ok);
    CHECK_EQ(hex_plain(r.data), std::string("616263"));
    // The reply claims 5 data bytes but 3 follow, so the data is cut to those 3. A short reply is
    // no error here, and no_data below passes with 4 claimed and none present.
    Bytes cut = bytes({0x20, 0x0B, 0, 0, 0, 0, 0, 5, 0x61, 0x62, 0x63});
    CHECK_EQ(hex_plain(command_reply(view(cut)).data), std::string("616263"));
    Bytes empty = bytes({0x20, 8, 0, 0, 0, 0, 0, 0});
    r = command_reply(view(empty));
    CHECK(r.status == Check::Ok && r.data.empty());
    Bytes no_data = bytes({0x20, 8, 0, 0, 0, 0, 0, 4});
    CHECK(command_reply(view(no_data)).status == Check::Ok);
    Bytes failed = bytes({0x20, 0x0B, 1, 0, 0, 0, 0, 3, 0x61});
    r = command_reply(view(failed));
    CHECK(r.status == Check::Failed && r.error == 1);
    CHECK(command_reply(view(bytes({0x20, 3, 7}))).status == Check::Failed);  // error comes first
    CHECK(command_reply(view(bytes({0x20, 3, 0}))).status == Check::TooShort);
    CHECK(command_reply(view(bytes({0x20, 3}))).status == Check::TooShort);
}

TEST_CASE("zelvo frames: ISDU replies") {
    Bytes value = bytes({4, 11, 0, 0x34, 0x12, 2, 0, 3, 1, 2, 3});
    IsduReply r = isdu_reply(view(value), 0x1234, 2);
    CHECK(r.status == Check::Ok);
    CHECK_EQ(hex_plain(r.value), std::string("010203"));
    // another subindex is a data error although the device reports an error
    Bytes other = bytes({4, 10, 0x80, 0x34, 0x12, 3, 0, 2, 0x80, 0x11});
    // The parameter is compared before the status byte 0x80 is looked at, so a reply to some other
    // read is not taken for this one's failure. The next check varies the index instead of the
    // subindex.
    CHECK(isdu_reply(view(other), 0x1234, 2).status == Check::WrongParameter);
    CHECK(isdu_reply(view(other), 0x1235, 3).status == Check::WrongParameter);
    Bytes device = bytes({4, 10, 0x80, 0x34, 0x12, 2, 0, 2, 0x80, 0x11});
    r = isdu_reply(view(device), 0x1234, 2);
    CHECK(r.status == Check::DeviceError);
    // The two data bytes form the code high byte first, the reverse of the index order: 80 11 is
    // 0x8011.
    CHECK_EQ(r.code, 0x8011);
    // A two-byte value gives DeviceError above. With 0, 1 or 3 bytes claimed there is no such code
    // to read, and the status byte 0x41 is returned as the error.
    for (int n : {0, 1, 3}) {
        Bytes refused = bytes({4, 10, 0x41, 0x34, 0x12, 2, 0, n, 0x80, 0x11, 0x00});
        r = isdu_reply(view(refused), 0x1234, 2);
        CHECK(r.status == Check::Refused);
        CHECK_EQ(int(r.error), 0x41);
    }
    Bytes written = bytes({4, 8, 0, 0x18, 0, 0, 0, 0});
    r = isdu_reply(view(written), 24, 0);
    CHECK(r.status == Check::Ok && r.value.empty());
    CHECK(isdu_reply(view(bytes({4, 8, 0, 0x18, 0, 0, 0})), 24, 0).status == Check::TooShort);
    CHECK(isdu_reply(view(bytes({4, 8, 0, 0x18, 0})), 24, 0).status == Check::TooShort);
    // the parameter check only matches what the frame can hold
    CHECK(isdu_reply(view(written), -1, 0).status == Check::WrongParameter);
    // 256 cut to a byte would be 0 and match the reply, so the comparison has to use the full
    // argument.
    CHECK(isdu_reply(view(written), 24, 256).status == Check::WrongParameter);
}

TEST_CASE("zelvo frames: events") {
    // the event keeps views into its frame: the frames outlive the checks
    Bytes lost = bytes({5, 7, 0, 0, 2, 5, 0});
    Event e = parse_event(view(lost));
    CHECK(e.status == Check::Ok && e.master);
    CHECK_EQ(little_endian(e.code_bytes), std::uint64_t{5});
    CHECK(e.type == devices::Type::Notification && e.mode == devices::Mode::SingleShot);
    CHECK_EQ(lost_device_change(5), 1);
    CHECK_EQ(lost_device_change(little_endian(view(bytes({0x99, 0})))), 0);
    CHECK_EQ(lost_device_change(little_endian(view(bytes({0x9A, 0})))), 0);
    CHECK_EQ(lost_device_change(little_endian(view(bytes({0, 0x18})))), -1);
    // byte 4 claims 4 bytes, the frame ends after 2
    Bytes cut = bytes({5, 9, 0, 0, 4, 0x99, 0});
    e = parse_event(view(cut));
    CHECK(e.status == Check::Ok);
    CHECK_EQ(e.code_bytes.size(), std::size_t{2});
    CHECK_EQ(little_endian(e.code_bytes), std::uint64_t{153});
    Bytes no_data = bytes({5, 5, 0, 0, 0});
    e = parse_event(view(no_data));
    CHECK(e.status == Check::Ok && e.code_bytes.empty() && little_endian(e.code_bytes) == 0);

    // Ident 7 carries six data bytes from byte 5: instance, type, mode, code low byte first (10 18
    // is 0x1810) and source. The frame is a temporary here, so just the plain fields of e are read
    // afterwards, not code_bytes.
    e = parse_event(view(bytes({7, 11, 0, 0, 6, 1, 2, 3, 0x10, 0x18, 0})));
    CHECK(e.status == Check::Ok && !e.master);
    CHECK_EQ(int(e.instance), 1);
    CHECK(e.type == devices::Type::Warning && e.mode == devices::Mode::Appeared);
    CHECK_EQ(e.code, 0x1810);
    CHECK_EQ(int(e.source), 0);
    e = parse_event(view(bytes({7, 11, 0, 0, 6, 1, 5, 0, 5, 0, 1})));
    CHECK(e.type == devices::Type::Notification && e.mode == devices::Mode::None && e.code == 5);
    CHECK_EQ(int(e.source), 1);
    CHECK(parse_event(view(bytes({7, 11, 0, 0, 6, 1, 0, 1, 5, 0, 1}))).type == devices::Type::None);
    // The source byte is missing in both: five declares five data bytes, cut_short declares six
    // but ends after five. A device event is refused for this, while a master event with a cut
    // code is still Ok.
    Bytes five = bytes({7, 10, 0, 0, 5, 1, 2, 3, 0x10, 0x18});
    Bytes cut_short = bytes({7, 10, 0, 0, 6, 1, 2, 3, 0x10, 0x18});
    CHECK(parse_event(view(five)).status == Check::TooShort);
    CHECK(parse_event(view(cut_short)).status == Check::TooShort);
    CHECK(parse_event(view(bytes({5, 4, 0, 0}))).status == Check::TooShort);
    CHECK(parse_event(View()).status == Check::TooShort);
}

TEST_CASE("zelvo frames: sorting received datagrams") {
    Bytes reply = bytes({4, 8, 0, 0, 0, 0, 0, 0});
    Bytes pd = bytes({3, 7, 0, 0, 2, 0xAA, 0xBB});
    Bytes zero = bytes({0x30});
    Bytes event = bytes({7, 5, 0, 0, 0});
    // The order of the tests decides: an empty datagram is dropped whatever the flags say, and an
    // event is recognised before either flag counts. The first flag then gives OtherMaster; the
    // second gives WholeFrame even for process data.
    CHECK(sort_datagram(View(), false, false) == Sort::Drop);
    CHECK(sort_datagram(View(), true, true) == Sort::Drop);
    CHECK(sort_datagram(view(event), true, true) == Sort::Event);
    CHECK(sort_datagram(view(bytes({5})), false, false) == Sort::Event);
    CHECK(sort_datagram(view(reply), true, false) == Sort::OtherMaster);
    CHECK(sort_datagram(view(zero), true, false) == Sort::OtherMaster);
    CHECK(sort_datagram(view(pd), false, true) == Sort::WholeFrame);
    CHECK(sort_datagram(view(zero), false, false) == Sort::DiscoveryAnswer);
    CHECK(sort_datagram(view(pd), false, false) == Sort::ProcessData);
    CHECK(sort_datagram(view(bytes({3, 7, 0, 0})), false, false) == Sort::Drop);
    CHECK(sort_datagram(view(reply), false, false) == Sort::Reply);
    CHECK(sort_datagram(view(bytes({0x30, 0})), false, false) == Sort::Reply);

    CHECK(sort_notification(View()) == Notification::Empty);
    CHECK(sort_notification(view(bytes({5}))) == Notification::Event);
    CHECK(sort_notification(view(bytes({7, 1}))) == Notification::Event);
    CHECK(sort_notification(view(reply)) == Notification::Reply);

    CHECK_EQ(hex_plain(process_data(view(pd))), std::string("aabb"));
    CHECK_EQ(hex_plain(process_data(view(bytes({3, 7, 0, 0, 4, 0xAA})))), std::string("aa"));
    CHECK(process_data(view(bytes({3, 7, 0, 0}))).empty());
}

TEST_CASE("zelvo frames: stream decimation") {
    // The results fit whole steps of 250, minus one, but not below 0: 1000 gives 4 - 1 = 3, and
    // 600 gives 2 - 1 = 1 after rounding down.
    CHECK_EQ(stream_skip(1000), std::int64_t{3});
    CHECK_EQ(stream_skip(600), std::int64_t{1});
    CHECK_EQ(stream_skip(500), std::int64_t{1});
    CHECK_EQ(stream_skip(250), std::int64_t{0});
    CHECK_EQ(stream_skip(100), std::int64_t{0});
    CHECK_EQ(stream_skip(0), std::int64_t{0});
    CHECK_EQ(stream_skip(-500), std::int64_t{0});
    CHECK_EQ(stream_skip(250000), std::int64_t{999});
    // 0.0 / 0.0 is NaN, for which both < and > are false and which has no defined conversion to an
    // integer, so it must be caught before a cast.
    CHECK_EQ(stream_skip(0.0 / 0.0), std::int64_t{0});
}

TEST_CASE("zelvo frames: page read") {
    // Address 0 here reads a 16-byte page piece by piece. Three bytes a reply take six replies, 18
    // bytes in all; the result is cut to 16 while next_address still moves to 18.
    PageRead page(0);
    CHECK(!page.done());
    CHECK_EQ(page.next_address(), std::int64_t{0});
    Bytes three = bytes({1, 2, 3});
    int requests = 0;
    while (!page.done()) {
        CHECK(page.add(view(three)));
        ++requests;
    }
    CHECK_EQ(requests, 6);
    CHECK_EQ(page.result().size(), std::size_t{16});
    CHECK_EQ(page.next_address(), std::int64_t{18});

    // Address 5 asks for one byte. An empty reply is refused and leaves the read unfinished; of
    // two bytes the second is dropped.
    PageRead one(5);
    CHECK_EQ(one.next_address(), std::int64_t{5});
    CHECK(!one.add(View()));
    CHECK(!one.done());
    one.add(view(bytes({9, 8})));
    CHECK(one.done());
    CHECK_EQ(hex_plain(one.result()), std::string("09"));
}

TEST_CASE("zelvo frames: which request a reply answers") {
    const Bytes serial = frame(kSerialNumber, View());
    const Bytes page = frame(kPageRead, view(bytes({5})));
    auto read = isdu_read_payload(0x1234, 3);
    const Bytes isdu = frame(kIsdu, View(read.data(), read.size()));
    const Bytes isduWrite = frame(kIsdu, view(bytes({0x34, 0x12, 3, 0, 0, 1, 9})));
    const Bytes bareIsdu = frame(kIsdu, View());  // names no parameter
    const Bytes stream = frame(kStreamRequest, View());
    // A reply answers when its ident equals the request's. For an ISDU request that names a
    // parameter, the index and subindex in bytes 3 to 5 must match as well, and the reply must
    // reach its eighth byte. The error byte plays no part, so failures are paired too.
    struct Case {
        // The requests are held by reference. The unnamed Bytes() in the last row lives as long as
        // cases, because aggregate initialisation extends it; a constructor in Case would end
        // that.
        const Bytes& request;
        Bytes reply;
        bool answers;
    } cases[] = {
        {serial, bytes({32, 8, 0, 0, 0, 0, 0, 0}), true},
        {serial, bytes({32}), true},  // the command alone: its checks come later
        {serial, bytes({33, 8, 0, 0, 0, 0, 0, 0}), false},
        {serial, bytes({}), false},
        {page, bytes({1, 9, 0, 0, 0, 0, 0, 1, 7}), true},  // of any page address
        {isdu, bytes({4, 10, 0, 0x34, 0x12, 3, 0, 2, 1, 2}), true},
        {isdu, bytes({4, 8, 0x80, 0x34, 0x12, 3, 0, 0}), true},  // an error reply too
        {isduWrite, bytes({4, 8, 0, 0x34, 0x12, 3, 0, 0}), true},
        {isdu, bytes({4, 10, 0, 0x34, 0x12, 4, 0, 0}), false},
        {isdu, bytes({4, 10, 0, 0x12, 0x34, 3, 0, 0}), false},
        {isdu, bytes({4, 10, 0, 0x34, 0x12}), false},  // no subindex to compare
        {isdu, bytes({4, 10, 0, 0x34, 0x12, 3, 0}), false},  // no data length
        {isdu, bytes({32, 8, 0, 0x34, 0x12, 3, 0, 0}), false},
        {bareIsdu, bytes({4, 8, 0, 0x99, 0, 7, 0, 0}), true},
        {stream, bytes({3, 6, 0, 0, 1, 5}), false},  // answered by what comes next, not a reply
        {stream, bytes({48, 2}), false},
        {Bytes(), bytes({32}), false},
    };
    for (const Case& c : cases)
        CHECK(answers(c.request, c.reply) == c.answers);
}

TEST_CASE("zelvo frames: the request a receive awaits") {
    Awaited isdu = awaited(kIsdu, 0x1234, 3);
    CHECK_EQ(hex_plain(View(isdu.frame())), std::string("0408341203010000"));
    CHECK_EQ(hex_plain(View(awaited(kIsdu).frame())), std::string("0402"));
    CHECK_EQ(hex_plain(View(awaited(kVendorName).frame())), std::string("2202"));
    CHECK(answers(isdu.frame(), bytes({4, 8, 0, 0x34, 0x12, 3, 0, 0})));
}

TEST_CASE("zelvo frames: why a reply answers nothing") {
    auto read = isdu_read_payload(16, 0);
    const Bytes isdu = frame(kIsdu, View(read.data(), read.size()));
    const Bytes serial = frame(kSerialNumber, View());
    // The text follows the first test that fails: empty input, ident, parameter, then length. So
    // 21 03 is reported for its ident although it is short, and 04 03, too short to hold a
    // parameter, for its length.
    struct Case {
        const Bytes& request;
        Bytes reply;
        std::string text;
    } cases[] = {
        {isdu, bytes({}), "Invalid data length: "},
        {isdu, bytes({0x21, 3}), "Invalid data index: 0x21. Expected 0x4"},
        {isdu, bytes({4, 8, 0, 16, 0, 1, 0, 0}),
         "Invalid data received: 04.08.00.10.00.01.00.00. Expected read isdu 16, 0"},
        {isdu, bytes({4, 3}), "Invalid data length: 04.03"},
        {isdu, bytes({4, 3, 0, 16, 0, 0, 0}), "Invalid data length: 04.03.00.10.00.00.00"},
        {serial, bytes({4, 8}), "Invalid data index: 0x4. Expected 0x20"},
    };
    for (const Case& c : cases)
        CHECK_EQ(unanswered_text(view(c.reply), c.request), c.text);
}

TEST_CASE("zelvo frames: receive passes on a fixed schedule") {
    // Three passes of 0.5 from 100.0 end at 100.5, 101.0 and 101.5.
    Passes passes(100.0, 0.5, 3);
    CHECK_EQ(passes.left(100.0), 0.5);
    // Written as a subtraction because the comparison is exact: the rounding in 100.3 makes the
    // result differ from the literal 0.2.
    CHECK_EQ(passes.left(100.3), 100.5 - 100.3);
    CHECK(passes.over(100.5));
    CHECK(!passes.last());
    CHECK(passes.next());
    CHECK_EQ(passes.index(), std::int64_t{1});
    CHECK_EQ(passes.left(100.7), 101.0 - 100.7);  // from the schedule, not from the time out
    CHECK(passes.next());
    CHECK(passes.last());
    CHECK(!passes.next());
    CHECK(passes.over(101.5));

    // A negative length means no end, so over() stays false even at 1e9.
    Passes endless(0.0, -1.0, 1);
    CHECK(!endless.over(1e9));
    Passes none(0.0, 0.0, 0);  // at least one pass, which waits for nothing
    CHECK(none.over(0.0) && none.last());
}

TEST_CASE("zelvo frames: random input never reads past a frame") {
    // The seed is fixed so that a failing round comes up again on the next run.
    std::mt19937 rng(20260202);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        Bytes b(static_cast<std::size_t>(length(rng)));
        for (auto& x : b)
            x = static_cast<Byte>(byte(rng));
        // keep the idents the decoders look at frequent
        if (!b.empty() && round % 3 == 0)
            b[0] = static_cast<Byte>(std::vector<int>{3, 4, 5, 7}[round % 4]);
        // copied to the heap at its exact size, so a sanitizer sees a read past it
        std::unique_ptr<Byte[]> exact(new Byte[b.size() ? b.size() : 1]);
        std::copy(b.begin(), b.end(), exact.get());
        View v(exact.get(), b.size());
        Event e = parse_event(v);
        if (e.status == Check::Ok)
            CHECK(e.code_bytes.size() <= b.size());
        // The end of the data is compared with the end of the frame, which catches a claimed
        // length taken over without a limit.
        CommandReply c = command_reply(v);
        if (c.status == Check::Ok)
            CHECK(c.data.data() + c.data.size() <= v.data() + v.size());
        IsduReply i = isdu_reply(v, byte(rng) | byte(rng) << 8, byte(rng));
        if (i.status == Check::DeviceError)
            CHECK_EQ(i.value.size(), std::size_t{2});
        if (i.status == Check::Ok)
            CHECK(i.value.data() + i.value.size() <= v.data() + v.size());
        Sort s = sort_datagram(v, round % 5 == 0, round % 7 == 0);
        if (s == Sort::ProcessData)
            CHECK(process_data(v).size() <= b.size());
        (void)check_ident(v, byte(rng));
        Bytes request = frame(kIsdu, view(bytes({byte(rng), byte(rng), byte(rng)})));
        (void)answers(request, v);
        (void)unanswered_text(v, request);
        (void)invalid_length_text(v);
        (void)little_endian(e.code_bytes);
    }
}
