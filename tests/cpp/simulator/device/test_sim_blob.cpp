// Unit tests of the BLOB channel decisions.
#include "check.h"

#include "simulator/device/codec/sim_blob.h"

#include <cstdint>
#include <vector>

namespace {

using namespace velmora::simulator::device;
using RK = ReadPlan::Kind;
using WK = WritePlan::Kind;

// The id's sign tells the direction: negative for a read transfer, positive for a write, 0 for
// none. With max_isdu 201 a full segment is one flow byte and 200 data bytes.
Channel at(std::int64_t id, int state, std::uint64_t pointer = 0, int max_isdu = 201) {
    return Channel{id, state, pointer, max_isdu};
}

// n counts the flow byte, so segment(0x20, 201) carries 200 data bytes. It must be at least 1, as
// b[0] is written in any case.
Bytes segment(std::uint8_t flow, std::size_t n) {
    Bytes b(n, 0x55);
    b[0] = flow;
    return b;
}

// Runs a read transfer of `length` bytes from state 2 and returns the flow
// bytes of the responses.
std::vector<int> read_flows(std::uint64_t length) {
    Channel ch = at(-1, 2);
    std::vector<int> flows;
    // The bound ends the loop should the plans fail to reach Last; the longest transfer used here,
    // 3201 bytes, takes 17 rounds.
    for (int guard = 0; guard < 1000; ++guard) {
        ReadPlan p = plan_read(ch, length);
        if (p.kind == RK::Last) {
            flows.push_back(0x30);
            return flows;
        }
        CHECK(p.kind == RK::Segment);
        CHECK(p.pause);
        CHECK_EQ(p.to - p.from, 200u);
        flows.push_back(p.flow);
        // The plan only proposes the next state and pointer. Without storing them the next call
        // would plan the same segment again.
        ch.state = p.next_state;
        ch.pointer = p.next_pointer;
    }
    CHECK(false);
    return flows;
}

}  // namespace

TEST_CASE("simblob: reading without a transfer, in a write transfer and in states 0 and 19") {
    for (Channel ch : {at(0, 0), at(0, 5), at(5, 3), at(-5, 0), at(5, 19)}) {
        ReadPlan p = plan_read(ch, 10);
        CHECK(p.kind == RK::Refuse);
        CHECK_EQ(p.error, kNotReady);
        CHECK(!p.pause);
    }
}

TEST_CASE("simblob: start responses and CRC") {
    ReadPlan r = plan_read(at(-2, 1), 7);
    CHECK(r.kind == RK::StartRead);
    CHECK_EQ(r.next_state, 2);
    CHECK(plan_read(at(2, 1), 7).kind == RK::StartWrite);
    // The CRC plan keeps state 18, so reading it again gives the same plan.
    ReadPlan c = plan_read(at(-2, 18), 7);
    CHECK(c.kind == RK::Crc);
    CHECK_EQ(c.next_state, 18);
    CHECK(start_read_response(7) == (Bytes{0x10, 0, 0, 0, 7}));
    // After the flow byte come the maximum size in four bytes, high byte first, and the segment
    // limit: 0x003D0900 is 4000000, 0x000186A0 is 100000, and 201 is 0xC9.
    CHECK(start_write_response(default_max_blob_size(1), 201) ==
          (Bytes{0x11, 0x00, 0x3D, 0x09, 0x00, 0xC9}));
    CHECK(start_write_response(default_max_blob_size(5), 201) ==
          (Bytes{0x11, 0x00, 0x01, 0x86, 0xA0, 0xC9}));
    CHECK(crc_response(0xDEADBEEF) == (Bytes{0x40, 0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST_CASE("simblob: read segments count 0 to 14") {
    // An empty value is answered by a last segment at once. 200 bytes still fit into one, while
    // 201 need a full segment before it.
    CHECK(read_flows(0) == std::vector<int>{0x30});
    CHECK(read_flows(200) == std::vector<int>{0x30});
    CHECK(read_flows(201) == (std::vector<int>{0x20, 0x30}));
    std::vector<int> fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.push_back(0x20 + i);
    std::vector<int> flows = read_flows(3001);
    CHECK(std::vector<int>(flows.begin(), flows.end() - 1) == fifteen);
    CHECK_EQ(flows.back(), 0x30);
    // 3201 bytes make 16 full segments and a last one. The counter runs 0 to 14 over the first 15,
    // so the sixteenth has 0x20 again, not 0x2F.
    flows = read_flows(3201);
    CHECK_EQ(flows.size(), 17u);
    CHECK_EQ(flows[15], 0x20);
}

TEST_CASE("simblob: the last read segment starts at the pointer") {
    // 450 - 400 leaves 50 bytes, which fit into one segment; state 18 then serves the CRC.
    ReadPlan p = plan_read(at(-1, 4, 400), 450);
    CHECK(p.kind == RK::Last);
    CHECK_EQ(p.from, 400u);
    CHECK_EQ(p.next_state, 18);
}

TEST_CASE("simblob: abort, start and end") {
    CHECK(plan_write(at(0, 0), Bytes{0xF0}, 0).error == kRefused);
    CHECK(plan_write(at(3, 7), Bytes{0xF0}, 0).kind == WK::Abort);
    // The two bytes after 0xF1 are the id, signed and high byte first: 0xFFFF is -1, 0x7FFF is
    // 32767 and 0x8000 is -32768.
    WritePlan s = plan_write(at(0, 0), Bytes{0xF1, 0xFF, 0xFF}, 0);
    CHECK(s.kind == WK::Start);
    CHECK_EQ(s.id, -1);
    CHECK_EQ(plan_write(at(0, 0), Bytes{0xF1, 0x7F, 0xFF}, 0).id, 32767);
    CHECK_EQ(plan_write(at(0, 0), Bytes{0xF1, 0x80, 0x00}, 0).id, -32768);
    WritePlan busy = plan_write(at(-1, 2), Bytes{0xF1, 0x00, 0x05}, 0);
    CHECK(busy.kind == WK::Refuse);
    CHECK_EQ(busy.error, kBusy);
    // A read transfer can be ended in state 18, after its last segment, but not in state 17.
    CHECK(plan_write(at(-1, 18), Bytes{0xF2}, 0).kind == WK::End);
    CHECK_EQ(plan_write(at(-1, 17), Bytes{0xF2}, 0).error, kRefused);
}

TEST_CASE("simblob: write segments count 0 to 15 and may repeat the last one") {
    Channel ch = at(5, 2);
    for (int i = 0; i < 16; ++i) {
        WritePlan p = plan_write(ch, segment(static_cast<std::uint8_t>(0x20 + i), 201), 1);
        CHECK(p.kind == WK::Append);
        CHECK(p.pause);
        ch.state = p.next_state;
    }
    CHECK_EQ(ch.state, 2);
    // State 2 with data stored expects counter 0 next, and 0x2F is the counter before it. It is
    // taken as a repeat that replaces the last segment, so the state stays.
    WritePlan again = plan_write(ch, segment(0x2F, 201), 3200);
    CHECK(again.kind == WK::Replace);
    CHECK_EQ(again.next_state, 2);
    CHECK(plan_write(at(5, 3), segment(0x20, 201), 200).kind == WK::Replace);
    // Nothing stored yet: a counter of 15 is no repeat.
    WritePlan first = plan_write(at(5, 2), segment(0x2F, 201), 0);
    CHECK(first.kind == WK::Refuse);
    CHECK_EQ(first.error, kRefused);
    CHECK(first.pause);
    // In state 4 the counter 7 is neither the next one nor a repeat, so the segment is refused.
    CHECK_EQ(plan_write(at(5, 4), segment(0x27, 201), 10).error, kRefused);
}

TEST_CASE("simblob: last segment, CRC and malformed requests") {
    // A last segment may consist of the flow byte alone. State 19 then waits for the CRC.
    WritePlan last = plan_write(at(5, 6), Bytes{0x30}, 0);
    CHECK(last.kind == WK::Append);
    CHECK_EQ(last.next_state, 19);
    CHECK(!last.pause);
    WritePlan crc = plan_write(at(5, 19), Bytes{0x40, 1, 2, 3, 4}, 0);
    CHECK(crc.kind == WK::CheckCrc);
    CHECK_EQ(crc.crc, 0x01020304u);
    // In order: no flow byte, a start without id, an abort with an extra byte, a data segment one
    // byte short, a last segment one byte too long, a CRC of three bytes and an unknown flow byte.
    const Bytes malformed[] = {Bytes{},
                               Bytes{0xF1},
                               Bytes{0xF0, 0},
                               segment(0x20, 200),
                               segment(0x30, 202),
                               Bytes{0x40, 1, 2, 3},
                               Bytes{0x99}};
    for (const Bytes& b : malformed)
        CHECK_EQ(plan_write(at(5, 3), b, 0).error, kInvalid);
    // Data, last segment or CRC right after the start (state 1).
    CHECK_EQ(plan_write(at(5, 1), segment(0x20, 201), 0).error, kInvalid);
    CHECK_EQ(plan_write(at(5, 1), Bytes{0x30}, 0).error, kInvalid);
}

TEST_CASE("simblob: a read transfer takes no written content") {
    // Both requests are well formed, so the error is kRefused and not kInvalid; the negative id is
    // what rules them out.
    CHECK_EQ(plan_write(at(-5, 3), segment(0x21, 201), 10).error, kRefused);
    CHECK_EQ(plan_write(at(-5, 3), Bytes{0x30, 1}, 10).error, kRefused);
}
