// Unit tests of the cycle-time code and the data-storage index lists.
#include "check.h"

#include "simulator/device/codec/sim_image.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using namespace velmora::simulator::device;
using Status = DsLists::Status;

// Entry i holds index first + i and subindex i % 3, so it can be recognised in the packed bytes:
// entry 70 is 0x40 + 70 = 0x86 with subindex 1.
std::vector<DsEntry> entries(std::size_t n, std::uint16_t first = 0x40) {
    std::vector<DsEntry> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back({static_cast<std::uint16_t>(first + i), static_cast<std::uint8_t>(i % 3)});
    return out;
}

}  // namespace

TEST_CASE("simimage: cycle-time codes") {
    // The table fits steps of 0.1 ms from 0x00, of 0.4 ms from 0x40 at 6.4 ms and of 1.6 ms from
    // 0x80 at 32 ms. For 50 ms, (50 - 32) / 1.6 is 11.25, giving 0x80 + 11 = 0x8B. 1000 ms shows
    // that the result is not capped at one byte.
    const std::pair<double, std::int64_t> table[] = {
        {1.0, 0x0A},   {2.3, 0x17},  {2.4, 0x18},  {6.3, 0x3F},  {6.5, 0x40},
        {10.0, 0x49},  {31.6, 0x7F}, {32.0, 0x80}, {50.0, 0x8B}, {132.8, 0xBF},
        {200.0, 0xE9}, {0.05, 0x00}, {0.15, 0x01}, {0.25, 0x02}, {1000.0, 0x80 + 605},
    };
    for (auto [ms, code] : table)
        CHECK_EQ(cycle_time_code(ms).value_or(-1), code);
}

TEST_CASE("simimage: cycle-time codes of times that are not numbers") {
    CHECK(!cycle_time_code(1.0 / 0.0).has_value());
    CHECK(!cycle_time_code(0.0 / 0.0).has_value());
    // This time is finite, but its number of steps fits no 64-bit integer.
    CHECK(!cycle_time_code(1e300).has_value());
}

TEST_CASE("simimage: continuation indexes") {
    const std::vector<std::int64_t> given{0x5000, 0x5100};
    CHECK_EQ(continuation_index(given, 0).value_or(-1), 0x5000);
    CHECK_EQ(continuation_index(given, 1).value_or(-1), 0x5100);
    // Past the given indexes the last one is counted on: position 4 is 0x5100 + 3 = 0x5103.
    CHECK_EQ(continuation_index(given, 2).value_or(-1), 0x5101);
    CHECK_EQ(continuation_index(given, 4).value_or(-1), 0x5103);
    CHECK(!continuation_index({}, 0).has_value());
}

TEST_CASE("simimage: one list up to 70 entries") {
    // An entry takes three bytes and two zero bytes close the list, so 70 entries fill 212 bytes
    // and none still make a list of two.
    for (std::size_t n : {0u, 1u, 70u}) {
        DsLists d = pack_ds_lists(entries(n), {});
        CHECK(d.status == Status::Ok);
        CHECK_EQ(d.lists.size(), 1u);
        CHECK_EQ(d.lists[0].index, 3);
        CHECK_EQ(d.lists[0].bytes.size(), 3 * n + 2);
        CHECK(d.lists[0].bytes[3 * n] == 0 && d.lists[0].bytes[3 * n + 1] == 0);
    }
    DsLists one = pack_ds_lists(std::vector<DsEntry>{{0x1234, 7}}, {});
    CHECK(one.lists[0].bytes == (std::vector<std::uint8_t>{0x12, 0x34, 7, 0, 0}));
}

TEST_CASE("simimage: continued lists") {
    const std::vector<std::int64_t> given{0x5000};
    // Entry 70 no longer fits. The first list therefore ends with the index of the next one,
    // 0x5000, in place of the two zero bytes.
    DsLists d = pack_ds_lists(entries(71), given);
    CHECK(d.status == Status::Ok);
    CHECK_EQ(d.lists.size(), 2u);
    CHECK_EQ(d.lists[0].bytes.size(), 212u);
    CHECK(d.lists[0].bytes[210] == 0x50 && d.lists[0].bytes[211] == 0x00);
    CHECK_EQ(d.lists[1].index, 0x5000);
    CHECK(d.lists[1].bytes == (std::vector<std::uint8_t>{0x00, 0x86, 70 % 3, 0, 0}));

    // 150 entries split into 70, 70 and 10. One index is given, so the third list gets the one
    // after it.
    DsLists three = pack_ds_lists(entries(150), given);
    CHECK_EQ(three.lists.size(), 3u);
    CHECK_EQ(three.lists[1].index, 0x5000);
    CHECK_EQ(three.lists[2].index, 0x5001);
    CHECK_EQ(three.lists[1].bytes.size(), 212u);
    CHECK_EQ(three.lists[2].bytes.size(), 3u * 10 + 2);
}

TEST_CASE("simimage: lists that cannot be continued") {
    CHECK(pack_ds_lists(entries(71), {}).status == Status::NoContinuation);
    // 0x10000 is one more than the two link bytes can hold.
    const std::vector<std::int64_t> bad{0x10000};
    DsLists d = pack_ds_lists(entries(71), bad);
    CHECK(d.status == Status::IndexOutOfRange);
    CHECK_EQ(d.bad_index, 0x10000);
}
