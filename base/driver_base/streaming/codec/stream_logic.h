// Arithmetic and texts of process-data streaming that need no Python: exact
// decimal sample-time arithmetic, the stream set-up decision, stop and wait
// timing, raw-data cells, plot titles and the minutes tick text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::streaming {

// A finite number as the decimal a caller wrote: mantissa × 10^exponent. A
// double is taken at its shortest round-trip decimal form, so 0.1 is one
// tenth exactly and 0.7 / 0.1 is 7, not 6.999999999999999.
struct Decimal {
    __int128 mantissa = 0;
    int exponent = 0;

    static Decimal of(long long value);
    static std::optional<Decimal> of(double value);  // none for NaN and infinities

    bool negative() const { return mantissa < 0; }
    bool zero() const { return mantissa == 0; }
    double to_double() const;  // correctly rounded
    std::string text() const;  // "<mantissa>e<exponent>"
};

int compare(const Decimal& a, const Decimal& b);  // -1, 0, 1; exact
std::optional<Decimal> multiply(const Decimal& a, const Decimal& b);  // none on overflow
// a / b truncated toward zero; none when b is 0 or the quotient leaves long long.
std::optional<long long> truncated_quotient(const Decimal& a, const Decimal& b);

// A float with the noise of one binary multiplication removed: the nearest
// double to its 15-significant-digit form (0.7000000000000001 gives 0.7).
double round_decimal(double value);

// ------------------------------------------------------------ stream set-up

// A number as a caller gave it: a Python int (exact) or a float.
struct Number {
    Decimal value;
    bool integer = false;
};

enum class Choice { Automatic, Timed, Hardware };

struct Setup {
    enum class Failure { None, NotAvailable, NotImplemented, TooLow, TooHigh };
    Failure failure = Failure::None;
    bool timed = false;      // the effective way: timed reading
    // The interval in units; exact when it fits, else the quotient of the
    // doubles truncated (as the interpreter computes it).
    std::optional<long long> dt;
    double dt_float = 0;
    Number limit;            // minimum or maximum × unit, for the failure texts
};

// The way of streaming and the interval for a requested sample time within a
// master's streaming limits (units of `scale` ms; timed reading in 0.1 ms
// units from min_timed_ms to 60000 ms).
Setup check_setup(const Number& sample_ms, const Number& scale, const Number& min_dt,
                  const Number& max_dt, const Number& min_timed_ms, Choice choice);

// ------------------------------------------------------------ stop timing

// Rows a stop after a duration waits for: max(1, ⌊secs × 1000 / sample_ms⌋);
// none when the exact quotient is out of range.
std::optional<long long> duration_count(const Decimal& secs, const Decimal& sample_ms);

// count × sample_ms / 1000, correctly rounded.
std::optional<double> count_seconds(const Decimal& count, const Decimal& sample_ms);

struct WaitTiming {
    double poll;   // seconds between looks at the table
    double limit;  // seconds without a new sample before the stop gives up
};
// poll = min(2 × sample time, 0.2 s); limit = max(6 × sample time, 0.45 s,
// 2 × timer period), so a master draining its buffer slowly is not taken for
// a silent one.
WaitTiming wait_timing(double sample_ms, double timer_interval);

// Seconds between timer runs: the sample time for timed reading; for
// hardware streaming the family's period, else half the sample time but at
// least 0.2 s.
double timer_period(bool timed, double sample_ms, double family_period);

// Wait of a timer run for the master's wire lock: min(period / 2, 1 s).
double lock_wait(double interval);

// ------------------------------------------------------------ texts

// Raw process data as "01 A2 FF" (delimiter between bytes).
std::string hex_text(const unsigned char* data, std::size_t size, std::string_view delim);

// A plot title of at most 57 characters: a long name keeps its head, "..."
// and the end of its last 20 characters after the first blank or "_".
std::u32string plot_title(std::u32string_view name);

// "MM:SS" of seconds (minutes not wrapped into hours, 02 padding, floor
// minutes); none when x is not finite or too large for exact integers.
std::optional<std::string> minutes_text(double x);

}  // namespace velmora::streaming
