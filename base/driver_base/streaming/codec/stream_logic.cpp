// Pure logic of process-data streaming (see stream_logic.h).
#include "driver_base/streaming/codec/stream_logic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace velmora::streaming {
namespace {

bool times_ten(__int128& v) { return !__builtin_mul_overflow(v, static_cast<__int128>(10), &v); }

Decimal normalized(Decimal d) {
    if (d.mantissa == 0)
        return Decimal{};
    while (d.mantissa % 10 == 0) {
        d.mantissa /= 10;
        ++d.exponent;
    }
    return d;
}

int digits(__int128 v) {
    if (v < 0)
        v = -v;
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

int sign(__int128 v) { return (v > 0) - (v < 0); }

const Decimal kTenth{1, -1};

}  // namespace

Decimal Decimal::of(long long value) { return normalized(Decimal{value, 0}); }

std::optional<Decimal> Decimal::of(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    if (value == 0)
        return Decimal{};
    // Shortest round-trip form, e.g. "-1.2345e-07".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    bool neg = s.front() == '-';
    if (neg)
        s.remove_prefix(1);
    std::size_t e = s.find('e');
    __int128 m = 0;
    int fraction = 0;
    bool after_point = false;
    for (char c : s.substr(0, e)) {
        if (c == '.') {
            after_point = true;
            continue;
        }
        m = m * 10 + (c - '0');
        if (after_point)
            ++fraction;
    }
    int exp = 0;
    std::string_view tail = s.substr(e + 1);
    if (!tail.empty() && tail.front() == '+')
        tail.remove_prefix(1);
    std::from_chars(tail.data(), tail.data() + tail.size(), exp);
    return normalized(Decimal{neg ? -m : m, exp - fraction});
}

std::string Decimal::text() const {
    __int128 v = mantissa;
    bool neg = v < 0;
    std::string digits_text;
    do {
        int d = static_cast<int>(v % 10);
        digits_text.push_back(static_cast<char>('0' + (d < 0 ? -d : d)));
        v /= 10;
    } while (v != 0);
    if (neg)
        digits_text.push_back('-');
    std::reverse(digits_text.begin(), digits_text.end());
    return digits_text + "e" + std::to_string(exponent);
}

double Decimal::to_double() const { return std::strtod(text().c_str(), nullptr); }

int compare(const Decimal& a, const Decimal& b) {
    int sa = sign(a.mantissa), sb = sign(b.mantissa);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    // Same sign: compare magnitudes, then orient by the sign.
    long long order_a = static_cast<long long>(digits(a.mantissa)) + a.exponent;
    long long order_b = static_cast<long long>(digits(b.mantissa)) + b.exponent;
    int magnitude;
    if (order_a != order_b) {
        magnitude = order_a < order_b ? -1 : 1;
    } else {
        // Same order: bring the mantissas to the same number of digits.
        __int128 ma = a.mantissa < 0 ? -a.mantissa : a.mantissa;
        __int128 mb = b.mantissa < 0 ? -b.mantissa : b.mantissa;
        bool ok = true;
        for (int i = a.exponent; i > b.exponent && ok; --i)
            ok = times_ten(ma);
        for (int i = b.exponent; i > a.exponent && ok; --i)
            ok = times_ten(mb);
        if (!ok) {
            long double x = std::fabs(a.to_double()), y = std::fabs(b.to_double());
            magnitude = (x > y) - (x < y);
        } else {
            magnitude = (ma > mb) - (ma < mb);
        }
    }
    return sa > 0 ? magnitude : -magnitude;
}

std::optional<Decimal> multiply(const Decimal& a, const Decimal& b) {
    Decimal r;
    if (__builtin_mul_overflow(a.mantissa, b.mantissa, &r.mantissa))
        return std::nullopt;
    r.exponent = a.exponent + b.exponent;
    return normalized(r);
}

std::optional<long long> truncated_quotient(const Decimal& a, const Decimal& b) {
    if (b.zero())
        return std::nullopt;
    if (a.zero())
        return 0;
    __int128 num = a.mantissa, den = b.mantissa;
    for (long long k = static_cast<long long>(a.exponent) - b.exponent; k > 0; --k)
        if (!times_ten(num))
            return std::nullopt;
    for (long long k = static_cast<long long>(b.exponent) - a.exponent; k > 0; --k)
        if (!times_ten(den))
            return 0;  // the divisor outgrows any dividend that fits
    __int128 q = num / den;  // truncates toward zero
    if (q > std::numeric_limits<long long>::max() || q < std::numeric_limits<long long>::min())
        return std::nullopt;
    return static_cast<long long>(q);
}

double round_decimal(double value) {
    if (!std::isfinite(value))
        return value;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 15);
    *res.ptr = '\0';
    return std::strtod(buf, nullptr);
}

Setup check_setup(const Number& sample_ms, const Number& scale, const Number& min_dt,
                  const Number& max_dt, const Number& min_timed_ms, Choice choice) {
    Setup r;
    const Decimal zero{};
    switch (choice) {
        case Choice::Timed: r.timed = true; break;
        case Choice::Hardware: r.timed = false; break;
        case Choice::Automatic: {
            // Above the hardware maximum (when there is hardware streaming), or
            // below the hardware minimum but not below the timed minimum.
            auto top = multiply(max_dt.value, scale.value);
            r.timed = top && compare(sample_ms.value, *top) > 0 && compare(*top, zero) > 0;
            if (!r.timed) {
                auto bottom = multiply(min_dt.value, scale.value);
                r.timed = compare(min_timed_ms.value, sample_ms.value) <= 0 && bottom &&
                          compare(sample_ms.value, *bottom) < 0;
            }
            break;
        }
    }

    // Timed reading counts in 0.1 ms from min_timed_ms up to 60000 ms.
    const Decimal unit = r.timed ? kTenth : scale.value;
    const Decimal lowest =
        r.timed ? Decimal{min_timed_ms.value.mantissa, min_timed_ms.value.exponent + 1}
                : min_dt.value;
    const Decimal highest = r.timed ? Decimal::of(600000LL) : max_dt.value;

    r.dt = truncated_quotient(sample_ms.value, unit);
    std::optional<Decimal> dt;
    if (r.dt) {
        dt = Decimal::of(*r.dt);
    } else {
        r.dt_float = std::trunc(sample_ms.value.to_double() / unit.to_double());
        dt = Decimal::of(r.dt_float);
    }

    if (highest.negative()) {
        r.failure = Setup::Failure::NotAvailable;
        return r;
    }
    if (compare(lowest, highest) == 0) {
        r.failure = Setup::Failure::NotImplemented;
        return r;
    }
    bool too_low = dt ? compare(*dt, lowest) < 0 : r.dt_float < 0;
    bool too_high = !too_low && (dt ? compare(*dt, highest) > 0 : r.dt_float > 0);
    if (too_low || too_high) {
        r.failure = too_low ? Setup::Failure::TooLow : Setup::Failure::TooHigh;
        if (r.timed) {
            r.limit = {too_low ? min_timed_ms.value : Decimal::of(60000LL), false};
        } else {
            const Number& bound = too_low ? min_dt : max_dt;
            auto product = multiply(bound.value, scale.value);
            r.limit.value = product ? *product
                                    : Decimal::of(bound.value.to_double() * scale.value.to_double())
                                          .value_or(Decimal{});
            r.limit.integer = bound.integer && scale.integer;
        }
    }
    return r;
}

std::optional<long long> duration_count(const Decimal& secs, const Decimal& sample_ms) {
    auto ms = multiply(secs, Decimal::of(1000LL));
    if (!ms)
        return std::nullopt;
    auto q = truncated_quotient(*ms, sample_ms);
    if (!q)
        return std::nullopt;
    return std::max(1LL, *q);
}

std::optional<double> count_seconds(const Decimal& count, const Decimal& sample_ms) {
    auto product = multiply(count, sample_ms);
    if (!product)
        return std::nullopt;
    product->exponent -= 3;
    return product->to_double();
}

WaitTiming wait_timing(double sample_ms, double timer_interval) {
    double x = sample_ms / 500;  // twice the sample time, in seconds
    return {std::min(x, 0.2), std::max({3 * x, 0.45, 2 * timer_interval})};
}

double timer_period(bool timed, double sample_ms, double family_period) {
    if (timed)
        return sample_ms / 1000;
    if (family_period > 0)
        return family_period;
    double half = sample_ms / 1000 / 2;
    return half > 0.2 ? half : 0.2;
}

double lock_wait(double interval) { return std::min(interval / 2, 1.0); }

std::string hex_text(const unsigned char* data, std::size_t size, std::string_view delim) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * (2 + delim.size()));
    for (std::size_t i = 0; i < size; ++i) {
        if (i)
            out.append(delim);
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xF]);
    }
    return out;
}

std::u32string plot_title(std::u32string_view name) {
    if (name.size() < 58)
        return std::u32string(name);
    std::u32string_view tail = name.substr(name.size() - 20);
    std::size_t cut = tail.find(U' ');
    if (cut == std::u32string_view::npos)
        cut = tail.find(U'_');
    if (cut == std::u32string_view::npos)
        cut = 0;
    if (cut != 0)
        tail = tail.substr(cut + 1);
    std::u32string title(name.substr(0, 54 - tail.size()));
    title += U"...";
    title += tail;
    return title;
}

std::optional<std::string> minutes_text(double x) {
    if (!std::isfinite(x) || std::fabs(x) > 1e15)
        return std::nullopt;
    // Floor division as the interpreter does it for floats.
    double mod = std::fmod(x, 60.0);
    double div = (x - mod) / 60.0;
    if (mod != 0 && mod < 0) {
        mod += 60.0;
        div -= 1.0;
    }
    double floordiv;
    if (div != 0) {
        floordiv = std::floor(div);
        if (div - floordiv > 0.5)
            floordiv += 1.0;
    } else {
        floordiv = 0.0;
    }
    auto m = static_cast<long long>(floordiv);
    auto s = static_cast<long long>(x - 60.0 * static_cast<double>(m));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", m, s);
    return std::string(buf);
}

}  // namespace velmora::streaming
