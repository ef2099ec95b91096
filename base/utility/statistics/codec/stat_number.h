// Sample arithmetic of the statistic records, without Python.
//
// A sample is a machine integer or a double. Sums and comparisons follow the
// interpreter's rules for int and float, so a record that keeps its samples
// natively reports exactly what the same record built from Python numbers
// would: integers add exactly, a float operand turns the result into a float
// (the integer rounded to the nearest double first), and an integer compares
// exactly with a float (no rounding, NaN compares false).
#pragma once

#include <cstdint>
#include <optional>

namespace velmora::statistics {

struct Number {
    enum class Kind : unsigned char { Int, Float };
    Kind kind = Kind::Int;
    std::int64_t i = 0;  // valid when kind is Int
    double d = 0.0;      // valid when kind is Float

    static constexpr Number of(std::int64_t v) { return {Kind::Int, v, 0.0}; }
    static constexpr Number of(double v) { return {Kind::Float, 0, v}; }
    constexpr bool is_int() const { return kind == Kind::Int; }
};

// a + b; none when both are integers and the exact sum leaves 64 bits (the
// caller then adds with arbitrary precision).
std::optional<Number> add(Number a, Number b);

// a < b, exact across integers and floats.
bool less(Number a, Number b);

// The integer i as the interpreter converts it to float (nearest double).
double to_double(std::int64_t i);

}  // namespace velmora::statistics
