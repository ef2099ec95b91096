#include "check.h"
#include "vendor_drivers/turck/codec/turck_frame.h"
#include "vendor_drivers/turck/codec/turck_objects.h"

#include <random>
#include <string>

using namespace velmora::turck;

namespace {

Bytes hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

Span span(const Bytes& b) { return Span(b.data(), b.size()); }

std::string text(Span s) { return std::string(s.begin(), s.end()); }

Bytes object(const char* gom) { return hex(gom); }

}  // namespace

TEST_CASE("turck request frames: object read, port, write with data, index access") {
    CHECK(request(0x47, span(object("01 00 42")), 0, {}) ==
          hex("AA 47 09 08 00 01 00 42 00 00 00 01 00 2E A2"));
    CHECK(request(0x47, span(object("13 00 3C")), 2, {}) ==
          hex("AA 47 09 08 00 13 00 3C 00 02 00 01 00 EC 37"));
    Bytes abc = hex("61 62 63 00");
    CHECK(request(0x48, span(object("01 00 2D")), 0, span(abc)) ==
          hex("AA 48 09 0C 00 01 00 2D 00 00 00 04 00 61 62 63 00 42 B4"));
    CHECK(request(0x25, {}, 7, span(abc)) == hex("AA 25 01 00 00 3C 2D"));
    Bytes one = {0x55};
    Bytes f = request(0x47, span(object("01 00 42")), 0, span(one));
    CHECK_EQ(int(f[3]), 9);   // length 8 + 1
    CHECK_EQ(int(f[11]), 1);  // data length 1
}

TEST_CASE("turck request frames of the single services") {
    auto isdu = isdu_header(1, 0x0010, 0, kIsduRead);
    Bytes payload(isdu.begin(), isdu.end());
    CHECK(request(0x48, span(object("09 00 3C")), 0, span(payload)) ==
          hex("AA 48 09 10 00 09 00 3C 00 00 00 08 00 08 01 FE 4A 03 00 10 00 33 29"));
    CHECK(request(0x47, span(object("09 00 3C")), 0, {}) ==
          hex("AA 47 09 08 00 09 00 3C 00 00 00 01 00 31 73"));
    CHECK(request(0x47, span(object("07 00 3C")), 1, {}) ==
          hex("AA 47 09 08 00 07 00 3C 00 01 00 01 00 87 5F"));
    auto w = isdu_header(2, 0x0018, 0, kIsduWrite);
    Bytes wp(w.begin(), w.end());
    wp.push_back(0x78);
    CHECK(request(0x48, span(object("09 00 3C")), 0, span(wp)) ==
          hex("AA 48 09 11 00 09 00 3C 00 00 00 09 00 08 02 FE 4A 02 00 18 00 78 70 7D"));
}

TEST_CASE("turck reply check: vectors and the order of the checks") {
    Bytes empty = hex("AA 47 49 00 00 1A 4D");
    Reply r = check_reply(0x47, true, span(empty));
    CHECK(r.check == Check::Ok);
    CHECK(r.payload.empty());
    Bytes four = hex("AA 47 49 04 00 01 02 03 04 E5 33");
    r = check_reply(0x47, true, span(four));
    CHECK(r.check == Check::Ok);
    CHECK(Bytes(r.payload.begin(), r.payload.end()) == hex("01 02 03 04"));

    CHECK(check_reply(0x47, true, span(hex("AA 47 49 00 00 1A"))).check == Check::Underrun);
    CHECK(check_reply(0x47, true, span(hex("00 47 41"))).check == Check::Underrun);
    CHECK(check_reply(0x47, false, span(empty)).check == Check::InvalidData);  // 0x49 to index
    CHECK(check_reply(0x48, true, span(empty)).check == Check::InvalidData);   // other code
    Bytes extra = empty;
    extra.push_back(0);
    CHECK(check_reply(0x47, true, span(extra)).check == Check::InvalidLength);
    Bytes swapped = hex("AA 47 49 00 00 4D 1A");
    r = check_reply(0x47, true, span(swapped));
    CHECK(r.check == Check::InvalidChecksum);
    CHECK_EQ(r.expected, std::uint16_t{0x4D1A});
    // index access replies: type 0x41
    Bytes idx = {0xAA, 0x25, 0x41, 0x00, 0x00};
    auto crc = crc_bytes(span(idx));
    idx.insert(idx.end(), crc.begin(), crc.end());
    CHECK(check_reply(0x25, false, span(idx)).check == Check::Ok);
    CHECK(check_reply(0x25, true, span(idx)).check == Check::InvalidData);
}

TEST_CASE("turck reply size: header known or not") {
    CHECK_EQ(reply_size(span(hex("AA 47"))), std::size_t{7});
    CHECK_EQ(reply_size(span(hex("AA 47 49 04 00"))), std::size_t{11});
    CHECK_EQ(reply_size(span(hex("AA 47 49 00 01 00"))), std::size_t{263});
}

TEST_CASE("turck reply stream in step: pieces, whole frames, bytes that are no frame") {
    Bytes mine = hex("AA 47 49 04 00 01 02 03 04 E5 33");
    Bytes late = hex("AA 48 49 00 00");  // a write's empty reply
    auto sum = crc_bytes(span(late));
    late.insert(late.end(), sum.begin(), sum.end());
    CHECK(check_reply(0x48, true, span(late)).check == Check::Ok);
    auto at = [](const Bytes& b) { return cut(span(b), false); };

    Cut c = at(Bytes(mine.begin(), mine.begin() + 3));
    CHECK(c.piece == Piece::Need);
    CHECK_EQ(c.size, std::size_t{7});
    c = at(Bytes(mine.begin(), mine.begin() + 6));
    CHECK(c.piece == Piece::Need);
    CHECK_EQ(c.size, mine.size());
    c = at(mine);
    CHECK(c.piece == Piece::Frame);
    CHECK_EQ(c.size, mine.size());

    Bytes both = late;
    both.insert(both.end(), mine.begin(), mine.end());
    c = at(both);  // one frame at a time, whatever its code
    CHECK(c.piece == Piece::Frame);
    CHECK_EQ(c.size, late.size());
    CHECK_EQ(whole_frames(span(both)), both.size());
    CHECK(at(Bytes(both.begin(), both.begin() + 4)).piece == Piece::Need);

    // no frame: all of it is the reply, so that the frame check names the fault
    Bytes corrupt = late;
    corrupt[5] ^= 1;
    c = at(corrupt);
    CHECK(c.piece == Piece::Broken);
    CHECK_EQ(c.size, corrupt.size());
    Bytes foreign = mine;
    foreign[0] = 0x55;  // no start byte
    CHECK(at(foreign).piece == Piece::Broken);
    Bytes longer = mine;
    longer.push_back(0);  // a frame and a byte after it
    CHECK(at(longer).piece == Piece::Frame);
    CHECK_EQ(whole_frames(span(longer)), mine.size());
    CHECK(at({}).piece == Piece::Need);
    CHECK_EQ(whole_frames({}), std::size_t{0});
}

TEST_CASE("turck replies answer the requests of their code") {
    Bytes read = request(kReadObject, span(hex("01 00 42")), 0, {});
    Bytes write = request(kWriteObject, span(hex("01 00 2D")), 0, span(hex("61 00")));
    Bytes mac = request(kMacIndex, {}, 0, {});
    Bytes value = hex("AA 47 49 04 00 01 02 03 04 E5 33");
    CHECK(answers(span(read), span(value)));
    CHECK(answers(span(request(kReadObject, span(hex("07 00 3C")), 2, {})), span(value)));
    CHECK(!answers(span(write), span(value)));
    CHECK(!answers(span(mac), span(value)));
    CHECK(answers(span(read), span(hex("AA 47 41 00 00 D8 8B"))));  // the check refuses its type
    CHECK(!answers(span(read), span(hex("55 47 49 00 00"))));
    CHECK(!answers(span(read), {}));
    CHECK(!answers({}, span(value)));
}

TEST_CASE("turck whole frames: start byte, length field and checksum agree") {
    Bytes mine = hex("AA 47 49 04 00 01 02 03 04 E5 33");
    CHECK(whole_frame(span(mine)));
    CHECK(whole_frame(span(hex("AA 47 41 00 00 D8 8B"))));  // any code and type
    Bytes longer = mine;
    longer.push_back(0);
    Bytes bad = mine;
    bad[6] ^= 1;
    Bytes shorter(mine.begin(), mine.end() - 1);
    for (const Bytes& b : {longer, bad, shorter, hex("55 47 49 00 00 1A 4D"), Bytes{}})
        CHECK(!whole_frame(span(b)));
}

TEST_CASE("turck reply stream out of step: the rest of a broken reply dropped") {
    Bytes mine = hex("AA 47 49 04 00 01 02 03 04 E5 33");
    Bytes late = hex("AA 48 49 00 00");
    auto sum = crc_bytes(span(late));
    late.insert(late.end(), sum.begin(), sum.end());
    auto at = [](const Bytes& b) { return cut(span(b), true); };
    auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    CHECK(at({}).piece == Piece::Need);
    Cut c = at(mine);
    CHECK(c.piece == Piece::Frame);
    CHECK_EQ(c.size, mine.size());
    c = at(joined(mine, hex("00 AA")));  // what follows the frame is not the frame
    CHECK(c.piece == Piece::Frame);
    CHECK_EQ(c.size, mine.size());
    c = at(joined(late, mine));
    CHECK(c.piece == Piece::Frame);
    CHECK_EQ(c.size, late.size());

    Bytes rest = hex("03 04 E5 33 10 AA 00");  // the rest of a reply, a start byte in it
    c = at(joined(rest, mine));
    CHECK(c.piece == Piece::Junk);
    CHECK_EQ(c.size, rest.size());
    c = at(joined(hex("AA 00 00"), mine));  // a start byte that begins no frame
    CHECK(c.piece == Piece::Junk);
    CHECK_EQ(c.size, std::size_t{3});
    c = at(joined(hex("AA FF FF 01 02"), Bytes(mine.begin(), mine.begin() + 6)));
    CHECK(c.piece == Piece::Need);  // neither frame is whole yet
    CHECK(c.size > std::size_t{11});
    c = at(hex("01 02 03"));
    CHECK(c.piece == Piece::Junk);
    CHECK_EQ(c.size, std::size_t{3});
    Bytes bad = mine;
    bad[6] ^= 1;  // a frame with a bad checksum is not taken: more is awaited
    c = at(bad);
    CHECK(c.piece == Piece::Need);
    CHECK(c.size > bad.size());
}

TEST_CASE("turck renderings: text to NUL, reversed dotted numbers, MAC texts") {
    CHECK_EQ(text(until_nul(span(hex("41 42 00 43")))), std::string("AB"));
    CHECK_EQ(text(until_nul(span(hex("41 42")))), std::string("AB"));
    CHECK_EQ(dotted_reversed(span(hex("04 03 02 01"))), std::string("1.2.3.4"));
    CHECK_EQ(dotted_reversed(span(hex("03 02 01"))), std::string("1.2.3"));
    CHECK_EQ(dotted_reversed({}), std::string(""));
    CHECK_EQ(dotted_reversed(span(hex("00 05 02 03"))), std::string("3.2.5.0"));
    CHECK_EQ(mac_text(span(hex("55 44 33 22 11 02")), true), std::string("02:11:22:33:44:55"));
    CHECK_EQ(mac_text(span(hex("00 07 46 AA BB CC")), false), std::string("00:07:46:aa:bb:cc"));
}

TEST_CASE("turck ISDU answers as a whole payload") {
    Bytes payload = hex("08 01 FE 4A 00 00 10 00 41 42");
    IsduAnswer a = decode_isdu_answer(span(payload));
    CHECK(a.content == Content::Ok);
    CHECK_EQ(a.port, 0);
    CHECK_EQ(a.index, 16);
    CHECK_EQ(a.subindex, 0);
    CHECK_EQ(text(a.data), std::string("AB"));
    CHECK(decode_isdu_answer({}).content == Content::Empty);
    CHECK(decode_isdu_answer(span(hex("08 01 FE 4A 00 00 10"))).content == Content::Underrun);
    CHECK(decode_isdu_answer(span(hex("08 01 FE 4A 02 00 10 00"))).content == Content::Invalid);
    CHECK(decode_isdu_answer(span(hex("09 01 FE 4A 00 00 10 00"))).content == Content::Invalid);
}

TEST_CASE("turck ISDU read-back: data, errors, foreign and short answers") {
    std::vector<Bytes> kept;
    auto kind = [&](const char* answer, unsigned index = 16, unsigned sub = 0) {
        kept.push_back(hex(answer));
        return read_back(span(kept.back()), 0, index, sub);
    };
    Bytes abc = hex("08 01 FE 4A 00 00 10 00 41 42 43");
    ReadBack r = read_back(span(abc), 0, 16, 0);
    CHECK(r.kind == Answer::Data);
    CHECK_EQ(text(r.data), std::string("ABC"));
    CHECK(kind("08 01 FE 4A 00 00 10 00").kind == Answer::Data);
    r = kind("08 00 FE 4A 01 FF FF 00 10 00");
    CHECK(r.kind == Answer::GeneralError);
    CHECK_EQ(r.code, std::uint16_t{0x1000});
    r = kind("08 01 FE 4A 01 00 10 00 00 00 80 11");
    CHECK(r.kind == Answer::IsduError);
    CHECK_EQ(r.code, std::uint16_t{0x8011});
    r = kind("08 01 FE 4A 00 00 10 01 41");
    CHECK(r.kind == Answer::WrongSubindex);
    CHECK_EQ(r.code, std::uint16_t{0x8012});
    CHECK(kind("08 01 FE 4A 00 00 11 00 41").kind == Answer::NotRecognised);
    CHECK(kind("08 02 FE 4A 00 00 10 00 41").kind == Answer::NotRecognised);
    CHECK(kind("07 01 FE 4A 00 00 10 00 41").kind == Answer::NotRecognised);
    CHECK(kind("").kind == Answer::NotRecognised);
    CHECK(kind("08 01 FE 4B 00 00 10 00").kind == Answer::NotRecognised);
    // ending before a byte that decides
    CHECK(kind("08 01").kind == Answer::Underrun);
    CHECK(kind("08 01 FE 4A 00 00").kind == Answer::Underrun);
    CHECK(kind("08 01 FE 4A 00 00 10").kind == Answer::Underrun);
    CHECK(kind("08 01 FE 4A 01 00 10 00 00 00 80").kind == Answer::Underrun);
    CHECK(kind("08 00 FE 4A 01 FF FF 00 10").kind == Answer::Underrun);
}

TEST_CASE("turck port identification") {
    Bytes p = hex("01 31 00 0A 0B 0C 00 00");
    Bytes t = {'D', 'E', 'V', 0};
    p.insert(p.end(), t.begin(), t.end());
    p.resize(27, 0);
    p.push_back(0x17);
    PortIdent id = port_ident(span(p));
    CHECK(id.complete);
    CHECK_EQ(id.vendor, std::uint16_t{0x0131});
    CHECK_EQ(id.device, std::uint32_t{0x0A0B0C});
    CHECK_EQ(text(id.text), std::string("DEV"));
    CHECK_EQ(int(id.cycle), 0x17);
    p.pop_back();
    CHECK(!port_ident(span(p)).complete);
}

TEST_CASE("turck discovery datagrams") {
    Bytes b = discovery_broadcast();
    CHECK_EQ(b.size(), std::size_t{64});
    CHECK(Bytes(b.begin(), b.begin() + 7) == hex("5E 13 06 03 02 01 01"));
    CHECK(std::all_of(b.begin() + 7, b.end(), [](std::uint8_t x) { return x == 0; }));
    Bytes a = discovery_addressed({0x00, 0x07, 0x46, 0xAA, 0xBB, 0xCC}, 45);
    CHECK_EQ(a.size(), std::size_t{255});
    CHECK(Bytes(a.begin(), a.begin() + 7) == hex("5E 13 06 03 04 01 0C"));
    CHECK(Bytes(a.begin() + 20, a.begin() + 26) == hex("00 07 46 AA BB CC"));
    CHECK_EQ(int(a[141]), 0x2D);
    CHECK(Bytes(a.begin() + 142, a.begin() + 148) == hex("00 01 00 00 00 6C"));

    Bytes answer(256, 0);
    Bytes head = hex("5E 13 06 03 04");
    std::copy(head.begin(), head.end(), answer.begin());
    Bytes ip = hex("0A 01 A8 C0");
    std::copy(ip.begin(), ip.end(), answer.begin() + 8);
    Bytes mac = hex("00 07 46 AA BB CC");
    std::copy(mac.begin(), mac.end(), answer.begin() + 20);
    answer[44] = 'T';
    answer[45] = 'B';
    answer[46] = 'N';
    answer[141] = 45;
    std::fill(answer.begin() + 148, answer.end(), 'n');  // no NUL: taken whole
    DiscoveryAnswer d = decode_discovery(span(answer));
    CHECK(d.status == Discovery::Ok);
    CHECK_EQ(d.address, std::string("192.168.1.10"));
    CHECK_EQ(d.mac, std::string("00:07:46:aa:bb:cc"));
    CHECK_EQ(text(d.product), std::string("TBN"));
    CHECK_EQ(int(d.rid), 45);
    CHECK_EQ(d.name.size(), std::size_t{108});
    Bytes shorter(answer.begin(), answer.end() - 1), longer = answer;
    longer.push_back(0);
    CHECK(decode_discovery(span(shorter)).status == Discovery::InvalidLength);
    CHECK(decode_discovery(span(longer)).status == Discovery::InvalidLength);
    answer[4] = 0x05;
    CHECK(decode_discovery(span(answer)).status == Discovery::InvalidData);
}

TEST_CASE("turck port record: codes of byte 0, byte 2, IDs and header flags") {
    Bytes rec(16, 0);
    rec[0] = 0x72;
    auto r = decode_record(0, 0, span(rec));
    CHECK(r.has_value());
    CHECK_EQ(int(r->mode), 2);
    CHECK_EQ(int(r->inspection), 2);
    CHECK_EQ(int(r->dataStorage), 3);
    CHECK(r->quickStartup);
    rec[0] = 0x34;
    r = decode_record(0, 0, span(rec));
    CHECK_EQ(int(r->mode), int(kModeSioInput));
    CHECK_EQ(int(r->inspection), 0);
    rec[2] = 0xFF;
    r = decode_record(2, 2, span(rec));
    CHECK(r->iol10 && r->diagPdInInvalid && r->manualReset && r->output);
    CHECK_EQ(int(r->diagDeactivate), 3);
    CHECK_EQ(int(r->mapIn), 3);
    CHECK_EQ(int(r->mapOut), 3);
    Bytes ids = hex("0F 01 02 01 00");
    std::copy(ids.begin(), ids.end(), rec.begin() + 8);
    r = decode_record(1, 1, span(rec));
    CHECK_EQ(r->vendor, std::uint32_t{271});
    CHECK_EQ(r->device, std::uint32_t{258});
    CHECK(!r->manualReset && !r->output);
    Bytes cut = {0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0x0F};  // vendor ID of one byte
    std::uint32_t shortVendor = decode_record(0, 0, span(cut))->vendor;
    CHECK_EQ(shortVendor, std::uint32_t{15});
    CHECK(!decode_record(0, 0, span(hex("00 00"))).has_value());
    CHECK_EQ(block_ports(70), std::size_t{4});
    CHECK_EQ(block_ports(6), std::size_t{0});
    CHECK_EQ(block_ports(3), std::size_t{0});
}

TEST_CASE("turck port record encoding: kept bits, header merge") {
    CHECK_EQ(int(record_byte0(0x44, 3, 3)), 0x73);
    CHECK_EQ(int(record_byte0(0xC0, kModeSioParamInput, 0)), 0xC8);
    CHECK_EQ(int(record_byte2(0xFE, true)), 0xFF);
    CHECK_EQ(int(record_byte2(0xFF, false)), 0xFE);
    CHECK_EQ(merge_output_enable(0x01, 1, 2), 0x09u);
    CHECK_EQ(merge_output_enable(0x09, 1, 0), 0x01u);
    CHECK_EQ(merge_output_enable(0x55, 4, 0), 0x55u);
    CHECK(merge_output_enable(0x55, 4, 2) > 255u);
}

TEST_CASE("turck output blocks: words swapped, zero-filled, refused beyond 32 bytes") {
    Bytes v = hex("01 02 03");
    auto b = output_block(span(v));
    CHECK(b.has_value());
    CHECK_EQ(int((*b)[0]), 2);
    CHECK_EQ(int((*b)[1]), 1);
    CHECK_EQ(int((*b)[2]), 0);
    CHECK_EQ(int((*b)[3]), 3);
    CHECK(std::all_of(b->begin() + 4, b->end(), [](std::uint8_t x) { return x == 0; }));
    CHECK(output_block({}).has_value());
    Bytes full(32, 7), over(33, 7);
    CHECK(output_block(span(full)).has_value());
    CHECK(!output_block(span(over)).has_value());
    CHECK(cq_bit(0b0010'0000, 2) == false);
    CHECK(dq_bit(0b0010'0000, 2) == true);
    Bytes image = hex("00 01 02");
    CHECK_EQ(image_slice(span(image), 1, 32).size(), std::size_t{2});
    CHECK(image_slice(span(image), 5, 32).empty());
}

TEST_CASE("turck history ring: write index, dated count, wrap and port groups") {
    auto entry = [](int nibble, std::uint8_t tag) {
        return Bytes{tag, 0, 0, 0, static_cast<std::uint8_t>(nibble), 0xE4, 0x18, 0x00};
    };
    auto ring = [&](int w, int c, std::vector<Bytes> slots) {
        Bytes r = {static_cast<std::uint8_t>(w), 0, static_cast<std::uint8_t>(c), 0};
        for (auto& s : slots)
            r.insert(r.end(), s.begin(), s.end());
        return r;
    };
    // slots 0, 1, 2 of ports 1, 2, 1; W = 1, C = 2: ranks 0, 1, 2 are slots 1, 2, 0
    Bytes r = ring(1, 2, {entry(1, 10), entry(2, 11), entry(1, 12)});
    auto h = parse_history(span(r));
    CHECK(h.has_value());
    CHECK_EQ(h->size(), std::size_t{3});
    // newest first: slot 0 (rank 2), slot 2 (rank 1), slot 1 (rank 0)
    CHECK_EQ(int((*h)[0].raw[0]), 10);
    CHECK_EQ((*h)[0].port, 0);
    CHECK((*h)[0].dated);
    CHECK_EQ(int((*h)[1].raw[0]), 12);
    CHECK((*h)[1].dated);
    CHECK_EQ(int((*h)[2].raw[0]), 11);
    CHECK_EQ((*h)[2].port, 1);
    CHECK(!(*h)[2].dated);
    CHECK_EQ(int((*h)[2].raw[4]), 0xE4);  // the port byte is left out
    CHECK_EQ(int((*h)[2].raw[5]), 0x18);

    auto dated = [&](int w, int c) {
        Bytes rr = ring(w, c, {entry(1, 1), entry(1, 2), entry(1, 3)});
        int n = 0;
        auto parsed = parse_history(span(rr));
        for (auto& e : *parsed)
            n += e.dated;
        return n;
    };
    CHECK_EQ(dated(0, 3), 3);
    CHECK_EQ(dated(0, 0), 0);
    CHECK_EQ(dated(0, 9), 3);
    CHECK(parse_history(span(ring(3, 0, {entry(1, 1), entry(1, 2), entry(1, 3)}))).has_value());
    CHECK(!parse_history(span(ring(4, 0, {entry(1, 1), entry(1, 2), entry(1, 3)}))).has_value());
    Bytes nibble0 = ring(0, 1, {entry(0, 1)});
    int nibblePort = (*parse_history(span(nibble0)))[0].port;
    CHECK_EQ(nibblePort, -1);
    CHECK(parse_history(span(hex("01 00"))).value().empty());
    Bytes partial = ring(0, 1, {entry(1, 1)});
    partial.push_back(0x55);  // a partial entry is ignored
    CHECK_EQ(parse_history(span(partial))->size(), std::size_t{1});
}

TEST_CASE("turck raw events and active events") {
    Bytes raw = hex("10 27 00 00 EC 18 00");
    RawEvent e = raw_event(span(raw));
    CHECK_EQ(e.stamp, std::uint32_t{10000});
    CHECK_EQ(e.code, std::uint16_t{0x1800});
    CHECK_EQ(e.instance(), 4);
    CHECK(e.fromMaster());
    auto a = parse_active(span(hex("00 00 E4 03 FF 22")));
    CHECK(a.has_value());
    CHECK_EQ(a->size(), std::size_t{1});
    CHECK_EQ((*a)[0].port, 3);
    CHECK_EQ((*a)[0].instance, 4);
    CHECK_EQ((*a)[0].source, 0);
    CHECK_EQ((*a)[0].type, 2);
    CHECK_EQ((*a)[0].mode, 3);
    CHECK_EQ((*a)[0].code, 0xFF22);
    CHECK(parse_active(span(hex("00 00")))->empty());
    CHECK(!parse_active(span(hex("00 00 E4"))).has_value());
    int code2 = (*parse_active(span(hex("00 00 E4 03"))))[0].code;
    int code3 = (*parse_active(span(hex("00 00 E4 03 FF"))))[0].code;
    CHECK_EQ(code2, 0);
    CHECK_EQ(code3, 0xFF);
}

TEST_CASE("turck statistics and diagnostics payloads") {
    Bytes s(69, 0);
    s[0] = 1;
    s[24] = 0xFF;
    s[64] = 4;
    s[68] = 5;
    auto st = port_statistics(span(s));
    CHECK(st.has_value());
    CHECK_EQ(st->counters[0], std::uint32_t{1});
    for (std::size_t i = 1; i < st->counters.size(); ++i)
        CHECK_EQ(st->counters[i], std::uint32_t{0});
    CHECK_EQ(int(st->dataLink), 4);
    CHECK_EQ(int(st->dataStorage), 5);
    s.pop_back();
    CHECK(!port_statistics(span(s)).has_value());
    auto d = port_diagnostics(span(hex("48 61")));
    CHECK(d.has_value());
    for (bool flag : *d)
        CHECK(flag);
    auto none = port_diagnostics(span(hex("00 00")));
    for (bool flag : *none)
        CHECK(!flag);
    CHECK(!port_diagnostics(span(hex("00"))).has_value());
}

TEST_CASE("turck decoders on random, truncated and oversized input") {
    std::mt19937 rng(28);
    std::uniform_int_distribution<int> byte(0, 255), size(0, 600);
    Bytes good = hex("AA 47 49 04 00 01 02 03 04 E5 33");
    for (int round = 0; round < 3000; ++round) {
        Bytes data(static_cast<std::size_t>(size(rng)));
        for (auto& b : data)
            b = static_cast<std::uint8_t>(byte(rng));
        if (round % 3 == 0 && data.size() >= 5) {  // plausible headers too
            data[0] = 0xAA;
            data[1] = 0x47;
            data[2] = 0x49;
        }
        Reply r = check_reply(0x47, true, span(data));
        if (r.check == Check::Ok)
            CHECK(r.payload.size() + kMinReply == data.size());
        CHECK(reply_size(span(data)) >= kMinReply);
        for (bool outOfStep : {false, true}) {
            Cut c = cut(span(data), outOfStep);
            if (c.piece == Piece::Need)
                CHECK(c.size > data.size());
            else
                CHECK((c.size > 0 && c.size <= data.size()));
        }
        CHECK(whole_frames(span(data)) <= data.size());
        auto i = decode_isdu_answer(span(data));
        if (i.content == Content::Ok)
            CHECK(i.data.size() + 8 == data.size());
        auto b = read_back(span(data), data.empty() ? 0 : data[0] % 16, 16, 0);
        if (b.kind == Answer::Data)
            CHECK(b.data.size() + 8 <= data.size());
        port_ident(span(data));
        decode_discovery(span(data));
        decode_record(byte(rng), byte(rng), span(data));
        output_block(span(data));
        auto h = parse_history(span(data));
        if (h)
            CHECK(h->size() <= data.size() / 8);
        parse_active(span(data));
        port_statistics(span(data));
        port_diagnostics(span(data));
    }
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        CHECK(check_reply(0x47, true, Span(good.data(), cut)).check != Check::Ok);
}
