// Unit tests of the M-sequence capability decoding.
#include "check.h"

#include "utility/helpers/codec/mseq.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace velmora::helpers;

std::string or_none(const std::optional<std::string>& s) { return s ? *s : "<none>"; }

}  // namespace

TEST_CASE("mseq: ISDU flag is bit 0") {
    CHECK(decode(1, 1, 0).isdu_support);
    CHECK(!decode(0x30, 1, 0).isdu_support);
    CHECK(decode(0xFF, 1, 0).isdu_support);
    CHECK(decode(-1, 1, 0).isdu_support);  // two's complement, as in Python
    CHECK(!decode(-2, 1, 0).isdu_support);
}

TEST_CASE("mseq: PREOPERATE codes") {
    struct Row {
        int cap;
        const char* type;
        int octets;
        int recovery;
    };
    const Row rows[] = {
        {0x00, "TYPE_0", 1, 100},
        {0x10, "TYPE_1_2", 2, 100},
        {0x20, "TYPE_1_V", 8, 210},
        {0x30, "TYPE_1_V", 32, 550},
    };
    for (const Row& r : rows) {
        // Bits 6 and 7 and the other fields do not matter.
        for (int extra : {0x00, 0x0F, 0x40, 0x80, 0xC0, 0xCF}) {
            Preoperate p = decode(r.cap | extra, 2, 2).preoperate;
            CHECK_EQ(p.type, std::string(r.type));
            CHECK_EQ(p.isdu_byte_length, r.octets);
            CHECK_EQ(p.min_recovery_bit_time, r.recovery);
        }
    }
    CHECK_EQ(decode(-1, 1, 0).preoperate.isdu_byte_length, 32);  // (-1 >> 4) & 3 == 3
}

TEST_CASE("mseq: TYPE_2 types for lengths up to 2") {
    struct Row {
        int in, out;
        const char* type;
    };
    const Row rows[] = {
        {1, 0, "TYPE_2_1"}, {2, 0, "TYPE_2_2"}, {0, 1, "TYPE_2_3"}, {0, 2, "TYPE_2_4"},
        {1, 1, "TYPE_2_5"}, {2, 1, "TYPE_2_6"}, {1, 2, "TYPE_2_6"}, {2, 2, "TYPE_2_7"},
    };
    for (const Row& r : rows) {
        Operate op = decode(0xFF, r.in, r.out).operate;
        CHECK_EQ(or_none(op.type), std::string(r.type));
        CHECK_EQ(op.isdu_byte_length, 1);
    }
}

TEST_CASE("mseq: lengths above 2 give TYPE_1_1/1_2") {
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    for (auto [in, out] : {std::pair<std::int64_t, std::int64_t>{3, 0},
                           {0, 32},
                           {3, 3},
                           {big, 0},
                           {0, big},
                           {-5, 3},
                           {1, 3}}) {
        Operate op = decode(0, in, out).operate;
        CHECK_EQ(or_none(op.type), std::string("TYPE_1_1/1_2"));
        CHECK_EQ(op.isdu_byte_length, 2);
    }
}

TEST_CASE("mseq: negative lengths follow the formula without overflow") {
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    CHECK_EQ(type2_number(-5, 0), -5);
    CHECK_EQ(type2_number(-5, 2), -1);  // -5 + (2 + 2 + 0)
    CHECK_EQ(type2_number(2, -7), 2);
    CHECK_EQ(type2_number(min, 2), min + 4);
    CHECK_EQ(type2_number(min, min), min);
    CHECK_EQ(or_none(decode(0, -1, 0).operate.type), std::string("TYPE_2_-1"));
    CHECK_EQ(or_none(decode(0, min, 0).operate.type), std::string("TYPE_2_") + std::to_string(min));
}

TEST_CASE("mseq: OPERATE without process data follows the OPERATE code") {
    struct Row {
        int code;
        const char* type;
        int octets;
    };
    const Row rows[] = {
        {0, "TYPE_0", 1}, {1, "TYPE_1_2", 2}, {2, nullptr, 0}, {3, nullptr, 0},
        {4, nullptr, 0},  {5, nullptr, 0},    {6, nullptr, 8}, {7, nullptr, 32},
    };
    for (const Row& r : rows) {
        for (int extra : {0x00, 0x01, 0x30, 0xC0}) {
            Operate op = decode((r.code << 1) | extra, 0, 0).operate;
            CHECK_EQ(or_none(op.type), std::string(r.type ? r.type : "<none>"));
            CHECK_EQ(op.isdu_byte_length, r.octets);
        }
    }
}

TEST_CASE("mseq: type names by octet count") {
    CHECK_EQ(or_none(type_by_octets(1)), std::string("TYPE_0"));
    CHECK_EQ(or_none(type_by_octets(2)), std::string("TYPE_1_2"));
    for (int n : {0, 3, 8, 32, -1})
        CHECK(!type_by_octets(n));
}
