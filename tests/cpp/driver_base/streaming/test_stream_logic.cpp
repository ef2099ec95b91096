/*
 * Checks the arithmetic and the decisions behind streaming without any device. Doubles become
 * exact decimals first, and quotients, products and comparisons of these feed the set-up check,
 * which picks hardware or timed streaming and reports the limit that was broken. The same decimals
 * convert between stop times and sample counts. Waiting times, timer periods and display texts are
 * covered at the end. Functions that can have no result return an optional, which the tests unwrap
 * through one helper that fails the check when it is empty.
 */
#include "check.h"
#include "driver_base/streaming/codec/stream_logic.h"

#include <cmath>
#include <limits>

using namespace velmora::streaming;

namespace {

// Only for finite values: Decimal::of gives an empty result for NaN and infinity, and
// dereferencing that is undefined.
Decimal dec(double v) { return *Decimal::of(v); }
// The flag tells whether the number counts as an integer. The set-up check hands it back in
// limit.integer, so a limit can be shown in the form the caller used.
Number flt(double v) { return {dec(v), false}; }
Number num(long long v) { return {Decimal::of(v), true}; }

// The streaming limits (10, 1, 255, 0.5): hardware 10..255 ms, timed from 0.5 ms.
// The value of an optional result, by value (the check macro binds references).
template <class T>
T value(const std::optional<T>& v) {
    // The check comes first, so an empty result is reported as a failure. value_or then supplies a
    // default instead of dereferencing nothing.
    CHECK(v.has_value());
    return v.value_or(T{});
}

// The second argument is the hardware unit in ms, here 1, so a hardware dt equals the whole
// milliseconds of the sample time.
Setup spec_10_255(double sample, Choice choice = Choice::Automatic) {
    return check_setup(flt(sample), num(1), num(10), num(255), flt(0.5), choice);
}

}  // namespace

TEST_CASE("decimals are the shortest round-trip form of a double") {
    // The text is a whole-number mantissa and a power of ten, with trailing zeros moved into the
    // exponent: 1200 is 12e2 and -2.5e-7 is -25e-8.
    CHECK_EQ(dec(0.1).text(), std::string("1e-1"));
    CHECK_EQ(dec(-2.5e-7).text(), std::string("-25e-8"));
    CHECK_EQ(dec(60000.0).text(), std::string("6e4"));
    CHECK_EQ(Decimal::of(1200LL).text(), std::string("12e2"));
    CHECK(Decimal::of(0.0)->zero());
    CHECK(!Decimal::of(std::nan("")));
    CHECK(!Decimal::of(std::numeric_limits<double>::infinity()));
    CHECK_EQ(dec(0.7).to_double(), 0.7);
    CHECK_EQ(dec(1e-300).to_double(), 1e-300);
}

TEST_CASE("decimal comparison is exact across exponents and signs") {
    CHECK_EQ(compare(dec(0.7), Decimal::of(7LL)), -1);
    CHECK_EQ(compare(dec(7.0), Decimal::of(7LL)), 0);
    // These two are neighbouring doubles. A comparison with a tolerance would call them equal.
    CHECK_EQ(compare(dec(0.30000000000000004), dec(0.3)), 1);
    CHECK_EQ(compare(dec(-1.5), dec(-1.25)), -1);
    CHECK_EQ(compare(dec(-1.5), Decimal{}), -1);
    // Mantissas alone would mislead here: 1 is less than 9, but the exponents 300 and 299 turn the
    // order round.
    CHECK_EQ(compare(dec(1e300), dec(9e299)), 1);
    CHECK_EQ(compare(Decimal{}, Decimal{}), 0);
}

TEST_CASE("truncated quotients of decimals have no binary rounding") {
    CHECK_EQ(value(truncated_quotient(dec(0.7), dec(0.1))), 7LL);  // 6.999999999999999 in binary
    CHECK_EQ(value(truncated_quotient(dec(2.3), dec(0.1))), 23LL);  // 22.999999999999996 in binary
    CHECK_EQ(value(truncated_quotient(dec(0.3), dec(0.1))), 3LL);
    CHECK_EQ(value(truncated_quotient(dec(99.9), Decimal::of(1LL))), 99LL);
    CHECK_EQ(value(truncated_quotient(dec(-7.5), Decimal::of(2LL))), -3LL);  // toward zero
    // The exact quotient is 1e-40. The exponents lie too far apart to scale both sides to long
    // long, yet the answer is a plain 0 and not an empty result.
    CHECK_EQ(value(truncated_quotient(dec(1e-30), dec(1e10))), 0LL);
    // A zero divisor yields an empty result, just like a quotient that does not fit, so callers
    // have to test before using the value.
    CHECK(!truncated_quotient(dec(1.0), Decimal{}));
    CHECK(!truncated_quotient(dec(1e30), dec(1.0)));  // leaves long long
}

TEST_CASE("products and rounding give the decimal a caller meant") {
    CHECK_EQ(multiply(Decimal::of(7LL), dec(0.1))->to_double(), 0.7);
    CHECK_EQ(multiply(Decimal::of(23LL), dec(0.1))->to_double(), 2.3);
    // In binary 7 * 0.1 is 0.7000000000000001. Rounding to 15 significant digits removes the
    // error, while the product of decimals above never has it.
    CHECK_EQ(round_decimal(7 * 0.1), 0.7);
    CHECK_EQ(round_decimal(23 * 0.1), 2.3);
    CHECK_EQ(round_decimal(0.1), 0.1);
    // Fifteen threes remain, so rounding does change a value that needs more digits than that.
    CHECK_EQ(round_decimal(1.0 / 3.0), 0.333333333333333);
    CHECK(std::isnan(round_decimal(std::nan(""))));
}

TEST_CASE("set-up: automatic choice within the limits (10, 1, 255, 0.5)") {
    Setup s = spec_10_255(100);
    CHECK(!s.timed);
    CHECK_EQ(*s.dt, 100LL);
    CHECK(s.failure == Setup::Failure::None);

    s = spec_10_255(300);  // above the hardware maximum
    // 300 is over the hardware maximum of 255, so the automatic choice falls back to timed. Its dt
    // counts tenths of a millisecond: 300 / 0.1 = 3000.
    CHECK(s.timed);
    CHECK_EQ(*s.dt, 3000LL);

    s = spec_10_255(5);  // below the hardware minimum, above the timed one
    CHECK(s.timed);
    CHECK_EQ(*s.dt, 50LL);

    s = spec_10_255(0.3);  // neither rule: hardware, too low
    // 0.3 is below both 10 and the timed minimum of 0.5. The automatic choice then reports the
    // hardware limit, 10, and not 0.5.
    CHECK(!s.timed);
    CHECK(s.failure == Setup::Failure::TooLow);
    CHECK_EQ(s.limit.value.to_double(), 10.0);
    CHECK(s.limit.integer);

    s = spec_10_255(99.9);
    // The count is truncated, not rounded: 99.9 ms in units of 1 ms gives 99.
    CHECK_EQ(*s.dt, 99LL);
}

TEST_CASE("set-up: forced choices and their limits") {
    // A forced choice does not fall back: the same 5 ms that the automatic choice would stream
    // timed fails here.
    Setup s = spec_10_255(5, Choice::Hardware);
    CHECK(s.failure == Setup::Failure::TooLow);

    s = spec_10_255(300, Choice::Hardware);
    CHECK(s.failure == Setup::Failure::TooHigh);
    CHECK_EQ(s.limit.value.to_double(), 255.0);
    CHECK(s.limit.integer);

    // The timed maximum of 60000 ms is not among the arguments. It is reported as a non-integer,
    // unlike the hardware limits, which were passed in as integers.
    s = spec_10_255(70000, Choice::Timed);
    CHECK(s.failure == Setup::Failure::TooHigh);
    CHECK_EQ(s.limit.value.to_double(), 60000.0);
    CHECK(!s.limit.integer);

    s = spec_10_255(0.3, Choice::Timed);
    CHECK(s.failure == Setup::Failure::TooLow);
    // dt is filled in although the set-up failed, so its presence says nothing about success; look
    // at failure first.
    CHECK_EQ(*s.dt, 3LL);
    CHECK_EQ(s.limit.value.to_double(), 0.5);

    s = spec_10_255(0.7, Choice::Timed);
    CHECK(s.failure == Setup::Failure::None);
    CHECK_EQ(*s.dt, 7LL);
}

TEST_CASE("set-up: no hardware streaming, or not provided yet") {
    // A minimum above the maximum leaves no hardware range at all. With 0.3 also below the timed
    // minimum, the automatic choice answers NotAvailable and not TooLow.
    Setup s = check_setup(flt(0.3), num(1), num(2147483647), num(-1), flt(0.5), Choice::Automatic);
    CHECK(s.failure == Setup::Failure::NotAvailable);
    // Exactly 0.5 passes, so the timed minimum is inclusive.
    s = check_setup(flt(0.5), num(1), num(2147483647), num(-1), flt(0.5), Choice::Automatic);
    CHECK(s.timed);
    CHECK(s.failure == Setup::Failure::None);
    // Limits of 0 and 0 mean something else than an empty range: the automatic choice does not
    // turn to timed streaming, although 100 ms would meet its limits.
    s = check_setup(num(100), num(1), num(0), num(0), flt(0.5), Choice::Automatic);
    CHECK(s.failure == Setup::Failure::NotImplemented);
    s = check_setup(num(100), num(1), num(-1), num(-1), flt(0.5), Choice::Hardware);
    CHECK(s.failure == Setup::Failure::NotAvailable);
    // Units of 0.1 ms: the limits are products of decimals.
    s = check_setup(flt(0.1), flt(0.1), num(3), num(100), flt(0.5), Choice::Hardware);
    CHECK(s.failure == Setup::Failure::TooLow);
    // The limit is 3 * 0.1 as decimals, hence exactly 0.3; in doubles it would be
    // 0.30000000000000004. The unit is no integer, so neither is the limit.
    CHECK_EQ(s.limit.value.to_double(), 0.3);
    CHECK(!s.limit.integer);
}

TEST_CASE("stop time: counts of a duration and seconds of a count") {
    // The duration is in seconds and the sample time in milliseconds: 2.5 s is 2500 ms, and 2500 /
    // 100 = 25.
    CHECK_EQ(value(duration_count(dec(2.5), Decimal::of(100LL))), 25LL);
    CHECK_EQ(value(duration_count(dec(0.05), Decimal::of(100LL))), 1LL);  // at least one sample
    CHECK_EQ(value(duration_count(dec(0.7), dec(0.7))), 1000LL);
    CHECK_EQ(value(count_seconds(Decimal::of(25LL), Decimal::of(100LL))), 2.5);
    // The way back: 3 * 0.7 ms = 2.1 ms, which is 0.0021 s. Exact equality holds because the
    // product is formed in decimals.
    CHECK_EQ(value(count_seconds(Decimal::of(3LL), dec(0.7))), 0.0021);
    CHECK(!duration_count(dec(1.0), Decimal{}));
}

TEST_CASE("wait timing, timer period and lock wait") {
    // The poll is twice the second argument, 0.02 for 0.01 and 0.1 for 0.05, but only 0.2 for 1.0.
    // The limit depends on both arguments: 10 gives 0.45 with 0.01 and 2.0 with 1.0.
    WaitTiming w = wait_timing(1000, 1.0);
    CHECK_EQ(w.poll, 0.2);
    CHECK_EQ(w.limit, 6.0);
    w = wait_timing(10, 0.01);
    CHECK_EQ(w.poll, 0.02);
    CHECK_EQ(w.limit, 0.45);
    w = wait_timing(50, 0.05);
    CHECK_EQ(w.poll, 0.1);
    CHECK_EQ(w.limit, 0.45);
    CHECK_EQ(wait_timing(10, 1.0).limit, 2.0);  // a family draining once a second

    CHECK_EQ(timer_period(true, 50, 0), 0.05);
    // With the flag off, the period is half the sample time but at least 0.2 s: 100 and 400 ms
    // give 0.2, 1000 ms gives 0.5. A nonzero last argument replaces the computed period, even
    // below 0.2.
    CHECK_EQ(timer_period(false, 100, 0), 0.2);
    CHECK_EQ(timer_period(false, 400, 0), 0.2);
    CHECK_EQ(timer_period(false, 1000, 0), 0.5);
    CHECK_EQ(timer_period(false, 1000, 0.1), 0.1);
    // Half the argument, capped at 1.0: 5 would give 2.5.
    CHECK_EQ(lock_wait(0.1), 0.05);
    CHECK_EQ(lock_wait(5), 1.0);
}

TEST_CASE("texts: raw cells, plot titles and minutes") {
    const unsigned char raw[] = {0x01, 0xA2, 0xFF};
    CHECK_EQ(hex_text(raw, 3, " "), std::string("01 A2 FF"));
    CHECK_EQ(hex_text(raw, 0, " "), std::string(""));
    CHECK_EQ(hex_text(raw, 2, ""), std::string("01A2"));

    // 57 characters is the longest title that stays whole; longer ones are cut to at most that
    // length.
    std::u32string name57(57, U'a');
    CHECK(plot_title(name57) == name57);
    // 60 characters, a blank at position 5 of the last 20.
    std::u32string head(40, U'h');
    // The last 20 characters are xxxxx, the blank and 14 t. The cut falls behind the blank, so 14
    // characters of tail remain, and 57 - 3 - 14 = 40 are left for the head.
    std::u32string name60 = head + U"xxxxx" + U" " + std::u32string(14, U't');
    std::u32string t = plot_title(name60);
    CHECK_EQ(t.size(), std::size_t(57));
    CHECK(t == head + U"..." + std::u32string(14, U't'));
    // No blank or "_" in the tail: the whole last 20.
    std::u32string plain(70, U'p');
    CHECK(plot_title(plain) == std::u32string(34, U'p') + U"..." + std::u32string(20, U'p'));

    CHECK_EQ(value(minutes_text(0)), std::string("00:00"));
    CHECK_EQ(value(minutes_text(65.9)), std::string("01:05"));
    CHECK_EQ(value(minutes_text(125)), std::string("02:05"));
    // Minutes are not carried over into hours.
    CHECK_EQ(value(minutes_text(7200)), std::string("120:00"));
    // Minutes round down and the seconds stay positive: -1 * 60 + 50 = -10.
    CHECK_EQ(value(minutes_text(-10)), std::string("-1:50"));
    CHECK(!minutes_text(std::nan("")));
    CHECK(!minutes_text(1e300));
}
