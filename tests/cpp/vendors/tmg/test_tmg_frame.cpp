// Unit tests of the TMG frames: builders, the confirmation check, negative
// forms, texts and the receiver's frame cutter.
#include "check.h"

#include "vendor_drivers/tmg/codec/tmg_frame.h"

#include <string>

namespace {

using namespace velmora::tmg;

}  // namespace

TEST_CASE("tmg frame: request builders") {
    CHECK(isdu_read(0, 0x1234, 5) == (Bytes{0x08, 0x00, 0x02, 0x02, 0x00, 0x34, 0x12, 0x05}));
    CHECK(isdu_write(1, 24, 0, {}) ==
          (Bytes{0x09, 0x00, 0x02, 0x03, 0x01, 0x18, 0x00, 0x00, 0x00}));
    Bytes big = isdu_write(0, 1, 0, Bytes(255, 0xAA));
    CHECK_EQ(big.size(), 264u);
    CHECK_EQ(big[0], 0x08);
    CHECK_EQ(big[1], 0x01);
    CHECK_EQ(big[8], 0xFF);
    CHECK(set_command(2, 9) == (Bytes{0x07, 0x00, 0x02, 0x01, 0x02, 0x00, 0x09}));
    CHECK(frame(code::kMasterInfo, 0) == (Bytes{0x05, 0x00, 0x02, 0x67, 0x00}));
}

TEST_CASE("tmg frame: confirmation check") {
    CHECK(check_frame(Bytes{0x06, 0x00, 0x02, 0x0E, 0x01, 0xAA}) == Check::Ok);
    CHECK(check_frame(Bytes{0x07, 0x00, 0x02, 0x01, 0x00}) == Check::WrongLength);
    CHECK_EQ(wrong_length_text(Bytes{0x07, 0x00, 0x02, 0x01, 0x00}),
             std::string("Wrong data length: 5/7 Bytes"));
    CHECK(check_frame(Bytes{0x07, 0x00, 0x02, 0x01, 0x00, 1, 2, 3, 4}) ==
          Check::Ok);  // longer passes
    const Bytes bad{0x05, 0x00, 0x03, 0x01};  // checked before the length
    CHECK(check_frame(bad) == Check::BadFormat);
    CHECK_EQ(invalid_format_text(bad), std::string("Invalid data format: 05.00.03.01"));
    CHECK(check_frame(Bytes{0x05, 0x00, 0x02}) == Check::TooShort);
    CHECK_EQ(too_short_text(Bytes{0x0A, 0xBC}), std::string("Received data too short: 0a.bc"));
    CHECK(check_frame(Bytes{0x00, 0x01, 0x02, 0x01}) == Check::WrongLength);  // 16-bit length 256
}

TEST_CASE("tmg frame: negative forms") {
    CHECK(negative(Bytes{0x02, 0x01, 0x05}, 1) == Negative::MasterError);
    CHECK(negative(Bytes{0x02, 0x03, 0x05}, 1) == Negative::Unexpected);  // another port
    CHECK(negative(Bytes{0x02, 0x01, 0x05}, std::nullopt) == Negative::Unexpected);
    CHECK(negative(Bytes{0x0E, 0x01}, 1) == Negative::Unexpected);
    CHECK(negative(Bytes{0x09, 0x01, 0x80, 0x11}, 1) == Negative::IoLinkError);
    CHECK(negative(Bytes{0x02, 0x01, 0x80, 0x11, 0x00}, 1) == Negative::IoLinkError);
}

TEST_CASE("tmg frame: byte fields as slices") {
    const Bytes b{0x12, 0x34, 0x56};
    CHECK_EQ(le(b, 0, 2), 0x3412u);
    CHECK_EQ(be(b, 1, 2), 0x3456u);
    CHECK_EQ(be(b, 2, 3), 0x56u);  // cut at the end
    CHECK_EQ(le(b, 5, 2), 0u);
    CHECK_EQ(hex(b, " "), std::string("12 34 56"));
    CHECK_EQ(hex({}, "."), std::string());
}

TEST_CASE("tmg frame: reader takes a whole frame and carries the rest") {
    FrameReader r;
    CHECK(!r.length_known());
    CHECK_EQ(r.wanted(0), 2u);
    CHECK_EQ(r.wanted(9), 9u);
    // A confirmation followed by the start of the next frame in one read.
    r.feed(Bytes{0x06, 0x00, 0x02, 0x0E, 0x01, 0xAA, 0x14, 0x00});
    CHECK(r.complete());
    CHECK(Bytes(r.frame().begin(), r.frame().end()) == (Bytes{0x06, 0x00, 0x02, 0x0E, 0x01, 0xAA}));
    Bytes rest(r.rest().begin(), r.rest().end());
    CHECK(rest == (Bytes{0x14, 0x00}));
    // The next receive starts with the carried bytes and asks for the missing 18.
    FrameReader next(rest);
    CHECK(next.length_known());
    CHECK_EQ(next.wanted(100), 18u);
    Bytes info{0x02, 0x67, 0x00};
    info.resize(18);
    next.feed(info);
    CHECK(next.complete());
    CHECK(next.rest().empty());
}

TEST_CASE("tmg frame: reader in parts, 16-bit lengths, short lengths") {
    FrameReader r;
    r.feed(Bytes{0x2C});  // one byte: the length is not known yet
    CHECK(!r.length_known());
    CHECK_EQ(r.wanted(0), 1u);
    CHECK_EQ(r.wanted(3), 3u);
    r.feed(Bytes{0x01, 0x02});  // 300 bytes
    CHECK_EQ(r.expected(), 300u);
    CHECK_EQ(r.wanted(0), 297u);
    CHECK(!r.complete());

    FrameReader cut;
    cut.feed(Bytes{0x0C, 0x00, 0x02, 0x09, 0x00, 0x00});
    CHECK(!cut.complete());
    CHECK_EQ(cut.size(), 6u);
    CHECK_EQ(cut.expected(), 12u);
}

TEST_CASE("tmg frame: what can begin a frame") {
    CHECK(frame_start(Bytes{0x06, 0x00, 0x02, 0x0E, 0x01, 0xAA}) == true);
    CHECK(!frame_start(Bytes{0x06}).has_value());  // too few bytes to tell
    CHECK(!frame_start(Bytes{0x06, 0x00}).has_value());
    CHECK(!frame_start(Bytes{0x06, 0x00, 0x02}).has_value());
    CHECK(frame_start(Bytes{0x04, 0x00}) == false);  // no room for the port byte
    CHECK(!frame_start(Bytes{0x00, 0x08}).has_value());  // 2048 bytes: the marker decides
    CHECK(frame_start(Bytes{0x00, 0x08, 0x00}) == false);  // no marker
    CHECK(frame_start(Bytes{0x05, 0x01, 0x02, 0x09}) == true);  // a long reply
    CHECK(frame_start(Bytes{0x07, 0x01, 0x02, 0x04}) == false);  // no event is that long
    CHECK(frame_start(Bytes{0x06, 0x01, 0x02, 0x20}) == true);  // 262: the longest sample
    CHECK(frame_start(Bytes{0x07, 0x01, 0x02, 0x20}) == false);
}

TEST_CASE("tmg frame: reader steps over bytes out of step") {
    // A byte left behind a reply, then the next reply: its length read across
    // both would be 0x0800.
    const Bytes reply{0x08, 0x00, 0x02, 0x0A, 0x00, 0x11, 0x22, 0x09};
    FrameReader r(Bytes{0x00}, 1);
    CHECK(r.older());
    r.feed(reply);
    CHECK_EQ(r.out_of_step(), 1u);
    r.drop(1);
    CHECK(!r.older());
    CHECK(r.complete());
    CHECK(Bytes(r.frame().begin(), r.frame().end()) == reply);

    // Garbage ahead of an event frame: the event survives.
    const Bytes event{0x0C, 0x00, 0x02, 0x04, 0x01, 0x04, 0xC0, 0x30, 0x00, 0x01, 0x00, 0x18};
    FrameReader g;
    g.feed(Bytes{0x45, 0x03, 0x00, 0x02});
    g.feed(event);
    CHECK_EQ(g.out_of_step(), 4u);
    g.drop(4);
    CHECK(g.complete());
    CHECK(Bytes(g.frame().begin(), g.frame().end()) == event);

    // The last bytes, too few to tell, are kept.
    FrameReader tail(Bytes{0x33, 0x44, 0x06, 0x00});
    CHECK_EQ(tail.out_of_step(), 2u);
    tail.drop(2);
    CHECK(!tail.at_frame());
    CHECK_EQ(tail.expected(), 6u);
    CHECK_EQ(tail.wanted(100), 4u);

    // A length below five is no frame start: the next one is looked for.
    FrameReader zero(Bytes{0x00, 0x00, 0x05, 0x00, 0x02});
    CHECK_EQ(zero.out_of_step(), 2u);
    CHECK_EQ(FrameReader(Bytes{0x03, 0x00, 0x02, 0x01, 0x00}).out_of_step(), 4u);  // one byte stays
}

TEST_CASE("tmg frame: reader counts the bytes older than the request") {
    FrameReader r(Bytes{0x01, 0x02, 0x03}, 3);
    CHECK_EQ(r.older_count(), 3u);
    r.feed(Bytes{0x04});
    r.drop(2);
    CHECK_EQ(r.older_count(), 1u);
    CHECK(r.older());
    r.drop(1);
    CHECK(!r.older());
    CHECK_EQ(r.size(), 1u);
    r.clear();
    CHECK_EQ(r.size(), 0u);
    // Bytes that waited in the port's input are older too, read or not yet.
    FrameReader waiting(Bytes{0x01}, 4);
    waiting.feed(Bytes{0x02, 0x03, 0x04, 0x05});
    waiting.drop(3);
    CHECK(waiting.older());
    waiting.drop(1);
    CHECK(!waiting.older());
    CHECK_EQ(waiting.size(), 1u);
}

TEST_CASE("tmg frame: requests of one reply") {
    CHECK(one_reply(isdu_read(0, 0x40, 0)));
    CHECK(one_reply(frame(code::kDsChunk, 1)));
    CHECK(!one_reply(frame(code::kDsRead, 1)));  // answered with the chunks of an upload
}

TEST_CASE("tmg frame: kinds of what arrives") {
    CHECK(kind(Bytes{0x0C, 0x00, 0x02, 0x04, 0x01}) == Kind::Event);
    CHECK(kind(Bytes{0x07, 0x00, 0x02, 0x20, 0x01}) == Kind::Stream);
    CHECK(kind(Bytes{0x05, 0x00, 0x02, 0x09, 0x01}) == Kind::Reply);
    CHECK(kind(Bytes{0x05, 0x00, 0x03, 0x04, 0x01}) == Kind::Reply);  // no marker
    CHECK(kind(Bytes{0x05, 0x00, 0x02}) == Kind::Reply);  // too short to tell
}

TEST_CASE("tmg frame: unsolicited frames that can be filed") {
    const Bytes event{0x0C, 0x00, 0x02, 0x04, 0x01, 0x04, 0xC0, 0x30, 0x00, 0x01, 0x00, 0x18};
    CHECK(processable(event, Kind::Event, true));
    CHECK(!processable(View(event).first(11), Kind::Event, true));  // the code cut
    CHECK(!processable(Bytes{0x06, 0x00, 0x02, 0x04, 0x01, 0x04}, Kind::Event, true));
    CHECK(!processable(Bytes{0x04, 0x00, 0x02, 0x04}, Kind::Event, false));  // no port
    Bytes truncated = event;
    truncated[0] = 0x0D;  // says one byte more than there is
    CHECK(!processable(truncated, Kind::Event, false));

    // over USB: byte 5 unread, byte 6 the sample length, the sample
    CHECK(processable(Bytes{0x09, 0x00, 0x02, 0x20, 0x01, 0x00, 0x02, 0x11, 0x00}, Kind::Stream,
                      true));
    CHECK(!processable(Bytes{0x08, 0x00, 0x02, 0x20, 0x01, 0x00, 0x02, 0x11}, Kind::Stream,
                       true));  // the sample cut
    CHECK(!processable(Bytes{0x07, 0x00, 0x02, 0x20, 0x01, 0x00, 0x00}, Kind::Stream,
                       true));  // no status byte
    CHECK(!processable(Bytes{0x06, 0x00, 0x02, 0x20, 0x01, 0x00}, Kind::Stream, true));
    // on the network: the process data and the status byte
    CHECK(processable(Bytes{0x06, 0x00, 0x02, 0x20, 0x01, 0x00}, Kind::Stream, false));
    CHECK(!processable(Bytes{0x05, 0x00, 0x02, 0x20, 0x01}, Kind::Stream, false));
    CHECK(!processable(Bytes{0x05, 0x00, 0x02, 0x09, 0x01}, Kind::Reply, false));
}

TEST_CASE("tmg frame: replies that can answer a request") {
    const Bytes read = isdu_read(1, 0x40, 0), write = isdu_write(1, 0x40, 0, Bytes{1});
    const Bytes value{0x07, 0x00, 0x02, 0x09, 0x01, 0x01, 0xAA};
    CHECK(answers(read, value));
    CHECK(!answers(write, value));  // a read's value is no answer to a write
    CHECK(answers(write, Bytes{0x05, 0x00, 0x02, 0x08, 0x01}));
    CHECK(!answers(isdu_read(2, 0x40, 0), value));  // another port
    CHECK(answers(read, Bytes{0x06, 0x00, 0x02, 0x02, 0x01, 0x05}));  // refused
    CHECK(answers(write, Bytes{0x09, 0x00, 0x02, 0x03, 0x01, 0x80, 0x11, 0x00, 0x00}));  // IO-Link
    const Bytes transfer = frame(code::kPdTransfer, 0xFF, Bytes{0x01, 0xAA});
    CHECK(answers(transfer, frame(code::kPdIn, 0xFF)));
    CHECK(answers(transfer, frame(code::kPdTransfer, 0xFF)));
    CHECK(answers(frame(code::kGetMode, 3), frame(code::kGetMode, 3, Bytes{0x00, 0x0C})));
    CHECK(!answers(frame(code::kGetMode, 3), frame(code::kGetConfig, 3)));
    CHECK(!answers(read, Bytes{0x05, 0x00, 0x02, 0x09}));  // no port byte
    CHECK(!answers(Bytes{0x04, 0x00, 0x02, 0x09}, value));
}

TEST_CASE("tmg frame: a frame of another request taken as the reply") {
    const Bytes read = isdu_read(1, 0x40, 0);
    CHECK(!stray(read, Bytes{0x07, 0x00, 0x02, 0x09, 0x01, 0x01, 0xAA}));
    CHECK(!stray(read, Bytes{0x06, 0x00, 0x02, 0x02, 0x01, 0x05}));  // refused
    const Bytes connect{0x0B, 0x00, 0x02, 0x99, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00};
    CHECK(!stray(connect, frame(0x99, 0, Bytes{0x00})));  // the port byte aside
    CHECK(stray(read, frame(0x7F, 1)));  // another code
    CHECK(stray(read, Bytes{0x05, 0x00, 0x02, 0x7F}));  // another code, cut
    CHECK(!stray(read, Bytes{0x07, 0x00, 0x02, 0x09, 0x01}));  // its own, cut
    // no frame: its own, spoiled
    CHECK(!stray(read, Bytes{0x05, 0x00, 0x02}));
    CHECK(!stray(read, Bytes{0x07, 0x00, 0x03, 0x7F, 0x01, 0x01, 0xAA}));
}
