// Unit tests of the bit access of simulated device values.
#include "check.h"

#include "simulator/device/codec/sim_bits.h"

#include <cstdint>
#include <vector>

namespace {

using velmora::simulator::device::Bytes;
using velmora::simulator::device::cut;
using velmora::simulator::device::merge;

// Element k (from 1) of an array of `count` elements of `bits` bits.
Bytes element(const Bytes& v, std::int64_t L, std::int64_t count, std::int64_t k,
              std::int64_t bits) {
    return cut(v, L, (count - k) * bits, bits);
}

}  // namespace

TEST_CASE("simbits: record items") {
    const Bytes v{0xAB, 0xCD};
    CHECK(cut(v, 16, 4, 4) == Bytes{0x0C});
    CHECK(cut(v, 16, 0, 16) == (Bytes{0xAB, 0xCD}));
    CHECK(cut(v, 16, 12, 4) == Bytes{0x0A});
    CHECK(cut(v, 16, 3, 9) == (Bytes{0x01, 0x79}));  // bits 4..12 of ABCD: 1 0111 1001
    CHECK(cut(v, 16, 15, 1) == Bytes{0x01});
    CHECK(cut(v, 16, 0, 0).empty());
    CHECK(cut(v, 16, 0, -3).empty());
}

TEST_CASE("simbits: array elements, byte and nibble wide") {
    const Bytes bytes{0x11, 0x22, 0x33};
    for (std::int64_t k = 1; k <= 3; ++k)
        CHECK(element(bytes, 24, 3, k, 8) == Bytes{static_cast<std::uint8_t>(0x11 * k)});
    // Three 4-bit elements in 12 bits, stored from the first bit on.
    const Bytes nibbles{0xAB, 0xC0};
    CHECK(element(nibbles, 12, 3, 1, 4) == Bytes{0x0A});
    CHECK(element(nibbles, 12, 3, 2, 4) == Bytes{0x0B});
    CHECK(element(nibbles, 12, 3, 3, 4) == Bytes{0x0C});
}

TEST_CASE("simbits: windows beyond the value read zero bits") {
    const Bytes v{0xFF};
    CHECK(cut(v, 8, 4, 8) == Bytes{0x0F});     // reaches 4 bits before the value
    CHECK(cut(v, 16, 0, 8) == Bytes{0x00});    // the value is shorter than declared
    CHECK(cut(v, 8, 20, 4) == Bytes{0x00});    // offset beyond the variable
    CHECK(cut(Bytes{}, 8, 0, 8) == Bytes{0x00});
}

TEST_CASE("simbits: merge of a record item") {
    // A 3-bit item at offset 4 of a 16-bit record, written as 0xFF.
    Bytes base{0x00, 0x00};
    const Bytes written{0xFF};
    merge(base, 16, 4, 3, written, 8);
    CHECK(base == (Bytes{0x00, 0x70}));
    // From the same place of a whole written record.
    Bytes whole{0x12, 0x34};
    const Bytes rec{0xAB, 0xCD};
    merge(whole, 16, 4, 4, rec, 16 - 4);
    CHECK(whole == (Bytes{0x12, 0xC4}));
}

TEST_CASE("simbits: merge of array elements") {
    Bytes base{0x11, 0x22, 0x33, 0x44};
    merge(base, 32, (4 - 1) * 8, 8, Bytes{0xAA}, 8);
    CHECK(base == (Bytes{0xAA, 0x22, 0x33, 0x44}));
    merge(base, 32, 0, 8, Bytes{0x01, 0xBB}, 16);  // the last 8 bits of what was written
    CHECK(base == (Bytes{0xAA, 0x22, 0x33, 0xBB}));
    Bytes nibbles{0xAB, 0xC0};
    merge(nibbles, 12, 4, 4, Bytes{0x0F}, 8);
    CHECK(nibbles == (Bytes{0xAF, 0xC0}));
}

TEST_CASE("simbits: merge grows a short base, skips positions outside, pads short sources") {
    Bytes empty;
    merge(empty, 12, 0, 4, Bytes{0x05}, 8);
    CHECK(empty == (Bytes{0x00, 0x50}));  // 12 zero bits, as whole bytes
    Bytes one{0x00};
    merge(one, 8, 6, 4, Bytes{0x0F}, 8);  // item reaches 2 bits before the value
    CHECK(one == Bytes{0xC0});
    Bytes z{0xFF};
    merge(z, 8, 0, 8, Bytes{}, 0);  // nothing written: zero bits
    CHECK(z == Bytes{0x00});
}

TEST_CASE("simbits: cut reads back what merge wrote") {
    for (std::int64_t L : {8, 12, 16, 24, 33}) {
        for (std::int64_t bits = 1; bits <= L; ++bits) {
            for (std::int64_t off = 0; off + bits <= L; off += 3) {
                Bytes base((L + 7) / 8, 0xA5);
                Bytes src((bits + 7) / 8, 0xFF);
                merge(base, L, off, bits, src, static_cast<std::int64_t>(src.size()) * 8);
                Bytes got = cut(base, L, off, bits);
                CHECK(got == src || (bits % 8 != 0 && got[0] == (0xFF >> (8 - bits % 8))));
            }
        }
    }
}
