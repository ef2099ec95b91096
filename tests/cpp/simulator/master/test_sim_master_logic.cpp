// Unit tests of the simulated master's event codes, revision text, free-port
// search, range text and multi-data entry kinds.
#include "check.h"

#include "simulator/master/codec/sim_master_logic.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace velmora::simulator::master;

// Maps a missing code to -1, which none of the expected codes equals, so an absent code fails the
// comparison instead of throwing.
long code_or(std::optional<long> code, long none = -1) { return code.value_or(none); }

}  // namespace

TEST_CASE("simmaster: event modes in any case") {
    // The whole text has to match apart from case: a trailing blank, a missing letter or an extra
    // one gives no mode, written here as -1.
    const std::pair<const char*, int> table[] = {
        {"TMG", 0}, {"tmg", 0},  {"Ifm", 1},   {"IFM", 1}, {"std", 2},   {"sTd", 2},
        {"", -1},   {"XYZ", -1}, {"TMG ", -1}, {"TM", -1}, {"tmgx", -1},
    };
    for (auto [text, expected] : table) {
        auto mode = parse_event_mode(text);
        CHECK_EQ(mode ? static_cast<int>(*mode) : -1, expected);
    }
}

TEST_CASE("simmaster: wrong-device codes, vendor first") {
    // The flags stand for a wrong vendor and a wrong device. With both set the vendor's code 67
    // wins; 68 needs a matching vendor.
    CHECK_EQ(code_or(inspection_code(EventMode::Tmg, true, true)), 67);
    CHECK_EQ(code_or(inspection_code(EventMode::Tmg, false, true)), 68);
    CHECK_EQ(code_or(inspection_code(EventMode::Std, true, false)), 0x1802);
    CHECK_EQ(code_or(inspection_code(EventMode::Ifm, false, true)), 0x1803);
    CHECK(!inspection_code(EventMode::Tmg, false, false));
    CHECK(!inspection_code(EventMode::Std, false, false));
}

TEST_CASE("simmaster: data-storage completion codes by mode") {
    CHECK_EQ(code_or(ds_event_code(EventMode::Tmg, DsOutcome::Uploaded)), 51);
    CHECK_EQ(code_or(ds_event_code(EventMode::Tmg, DsOutcome::Downloaded)), 50);
    // Equal checksums and a cleared storage share code 40, so the code alone does not tell these
    // two outcomes apart.
    CHECK_EQ(code_or(ds_event_code(EventMode::Tmg, DsOutcome::ChecksumEqual)), 40);
    CHECK_EQ(code_or(ds_event_code(EventMode::Tmg, DsOutcome::Cleared)), 40);
    // In Std mode the upload is the one outcome with a code; Ifm mode has none for the four
    // outcomes.
    CHECK_EQ(code_or(ds_event_code(EventMode::Std, DsOutcome::Uploaded)), 0xFF27);
    for (DsOutcome o : {DsOutcome::Downloaded, DsOutcome::ChecksumEqual, DsOutcome::Cleared})
        CHECK(!ds_event_code(EventMode::Std, o));
    for (DsOutcome o :
         {DsOutcome::Uploaded, DsOutcome::Downloaded, DsOutcome::ChecksumEqual, DsOutcome::Cleared})
        CHECK(!ds_event_code(EventMode::Ifm, o));
}

TEST_CASE("simmaster: revision texts") {
    // Hexadecimal digits become parts joined by dots, with at least two parts: 5 is padded to
    // "0.5", 0x110 gives three parts, and 0xAB keeps its letters.
    const std::pair<long, const char*> table[] = {
        {0x11, "1.1"}, {0x10, "1.0"}, {0, "0.0"}, {5, "0.5"}, {0xAB, "A.B"}, {0x110, "1.1.0"},
    };
    for (auto [rev, text] : table)
        CHECK_EQ(revision_text(rev), std::string(text));
}

TEST_CASE("simmaster: lowest free port") {
    // Ports count from 0 and the used ones may come in any order: with 0, 2 and 1 taken out of
    // four, 3 is left.
    CHECK_EQ(lowest_free_port(4, {0, 2, 1}).value_or(-1), 3);
    CHECK_EQ(lowest_free_port(4, {}).value_or(-1), 0);
    // 7 and -1 lie outside the four ports and take none of them, so 0 is still free.
    CHECK_EQ(lowest_free_port(4, {1, 7, -1}).value_or(-1), 0);
    CHECK(!lowest_free_port(4, {3, 2, 1, 0}));
    CHECK(!lowest_free_port(0, {}));
}

TEST_CASE("simmaster: multi-data entry kinds") {
    using K = MultiDataKind;
    struct Row {
        long func;
        K::Access access;
        bool device, raw;
    };
    // The rows fit a reading of func as bits: 1 for device, 2 for raw, 4 for read, 8 for write, 16
    // for process data and 32 for digital data. So 27 = 16 + 8 + 2 + 1 is a raw process data write
    // to a device. 16 and 32 lack a direction and 12 has both, which makes them Other; 256 + 4
    // counts as 4.
    const Row table[] = {
        {20, K::ReadProcessData, false, false},
        {21, K::ReadProcessData, true, false},
        {23, K::ReadProcessData, true, true},
        {36, K::ReadDigitalInput, false, false},
        {37, K::ReadDigitalInput, true, false},
        {4, K::ReadVariable, false, false},
        {5, K::ReadVariable, true, false},
        {24, K::WriteProcessData, false, false},
        {27, K::WriteProcessData, true, true},
        {40, K::WriteDigitalOutput, false, false},
        {8, K::WriteVariable, false, false},
        {9, K::WriteVariable, true, false},
        {0, K::Other, false, false},
        {16, K::Other, false, false},
        {32, K::Other, false, false},
        {12, K::Other, false, false},
        {256 + 4, K::ReadVariable, false, false},
    };
    for (const Row& r : table) {
        K k = classify_multidata(r.func);
        CHECK_EQ(static_cast<int>(k.access), static_cast<int>(r.access));
        CHECK_EQ(k.device, r.device);
        CHECK_EQ(k.raw, r.raw);
    }
}
