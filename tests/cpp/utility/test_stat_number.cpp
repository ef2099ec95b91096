// Unit tests of the sample arithmetic of the statistic records.
#include "check.h"

#include "utility/statistics/codec/stat_number.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using velmora::statistics::add;
using velmora::statistics::less;
using velmora::statistics::Number;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Number I(std::int64_t v) { return Number::of(v); }
Number F(double v) { return Number::of(v); }

}  // namespace

TEST_CASE("stats: integer sums stay exact integers") {
    auto r = add(I(1), I(3));
    CHECK(r && r->is_int() && r->i == 4);
    r = add(I(kMax - 1), I(1));
    CHECK(r && r->is_int() && r->i == kMax);
    r = add(I(kMin), I(kMax));
    CHECK(r && r->is_int() && r->i == -1);
}

TEST_CASE("stats: integer sums leaving 64 bits are handed back") {
    CHECK(!add(I(kMax), I(1)));
    CHECK(!add(I(kMin), I(-1)));
}

TEST_CASE("stats: a float operand makes a float sum") {
    auto r = add(I(0), F(0.5));
    CHECK(r && !r->is_int() && r->d == 0.5);
    r = add(F(0.0123), F(0.0456));
    CHECK(r && !r->is_int() && r->d == 0.0123 + 0.0456);
    // 2^53 + 1 becomes 2^53 before the addition, as float(2**53 + 1) does.
    r = add(I((std::int64_t{1} << 53) + 1), F(0.0));
    CHECK(r && r->d == 9007199254740992.0);
    r = add(F(1.0), I(kMax));  // no overflow in float arithmetic
    CHECK(r && r->d == 9223372036854775808.0);
}

TEST_CASE("stats: comparisons of equal kinds") {
    CHECK(less(I(-5), I(3)));
    CHECK(!less(I(3), I(3)));
    CHECK(less(F(0.1), F(0.2)));
    CHECK(!less(F(std::nan("")), F(1.0)));
    CHECK(!less(F(1.0), F(std::nan(""))));
}

TEST_CASE("stats: integers and floats compare exactly") {
    const std::int64_t big = (std::int64_t{1} << 53) + 1;  // no exact double
    struct Row {
        Number a, b;
        bool lt;
    };
    const Row rows[] = {
        {I(big), F(9007199254740992.0), false},
        {F(9007199254740992.0), I(big), true},
        {I(1), F(1.5), true},
        {F(1.5), I(1), false},
        {I(-1), F(-1.5), false},
        {F(-1.5), I(-1), true},
        {I(-2), F(-1.5), true},
        {I(2), F(2.0), false},
        {F(2.0), I(2), false},
        {I(kMax), F(9223372036854775808.0), true},
        {F(9223372036854775808.0), I(kMax), false},
        {I(kMin), F(-9223372036854775808.0), false},
        {F(-9223372036854775808.0), I(kMin), false},
        {F(-1e300), I(kMin), true},
        {I(kMin), F(-1e300), false},
        {I(0), F(INFINITY), true},
        {F(-INFINITY), I(0), true},
        {I(0), F(std::nan("")), false},
        {F(std::nan("")), I(0), false},
        {I(1000000), F(1000000.0), false},
        {I(2000000), F(1000000.0), false},
        {F(1000000.0), I(2000000), true},
    };
    for (const Row& r : rows)
        CHECK_EQ(less(r.a, r.b), r.lt);
}
