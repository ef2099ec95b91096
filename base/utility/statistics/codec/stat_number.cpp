#include "utility/statistics/codec/stat_number.h"

#include <cmath>

namespace velmora::statistics {

namespace {

constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exactly representable

// i < d, exactly.
bool int_less_float(std::int64_t i, double d) {
    if (std::isnan(d))
        return false;
    if (d >= kTwo63)
        return true;
    if (d < -kTwo63)
        return false;
    double t = std::trunc(d);  // within [-2^63, 2^63): fits
    auto ti = static_cast<std::int64_t>(t);
    if (i != ti)
        return i < ti;
    return t < d;  // equal integer parts: only a positive fraction of d is larger
}

// d < i, exactly.
bool float_less_int(double d, std::int64_t i) {
    if (std::isnan(d))
        return false;
    if (d >= kTwo63)
        return false;
    if (d < -kTwo63)
        return true;
    double t = std::trunc(d);
    auto ti = static_cast<std::int64_t>(t);
    if (ti != i)
        return ti < i;
    return d < t;  // a negative fraction of d is smaller
}

}  // namespace

double to_double(std::int64_t i) { return static_cast<double>(i); }

std::optional<Number> add(Number a, Number b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (__builtin_add_overflow(a.i, b.i, &r))
            return std::nullopt;
        return Number::of(r);
    }
    double x = a.is_int() ? to_double(a.i) : a.d;
    double y = b.is_int() ? to_double(b.i) : b.d;
    return Number::of(x + y);
}

bool less(Number a, Number b) {
    if (a.is_int() && b.is_int())
        return a.i < b.i;
    if (!a.is_int() && !b.is_int())
        return a.d < b.d;
    return a.is_int() ? int_less_float(a.i, b.d) : float_less_int(a.d, b.i);
}

}  // namespace velmora::statistics
