// Minimal test harness: TEST_CASE registers a case, CHECK records failures.
#pragma once

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace check {

struct Case {
    const char* name;
    std::function<void()> body;
};

// The list is a local static, so it is built at its first use. Registrations run during static
// initialisation, whose order across source files is not fixed, and a plain global could be used
// there before it was constructed.
inline std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}
// One counter for the whole program: an inline function shares its static among all source files
// that include it.
inline int& failures() {
    static int n = 0;
    return n;
}

// Exists for the side effect of its constructor: defining a static object of this type adds the
// case before main runs.
struct Register {
    Register(const char* name, std::function<void()> body) {
        cases().push_back({name, std::move(body)});
    }
};

}  // namespace check

// Two levels are needed because ## pastes its operands unexpanded; the outer macro lets __LINE__
// become a number first.
#define CHECK_CAT2(a, b) a##b
#define CHECK_CAT(a, b) CHECK_CAT2(a, b)
// Declares the function, registers it, then opens its definition, so the braces after the macro
// become the body. Names are unique only per line of a source file.
#define TEST_CASE(name)                                                                 \
    static void CHECK_CAT(test_, __LINE__)();                                           \
    static check::Register CHECK_CAT(reg_, __LINE__)(name, CHECK_CAT(test_, __LINE__)); \
    static void CHECK_CAT(test_, __LINE__)()

// The do-while makes the macro a single statement, usable in an unbraced if or for. A failure is
// counted and the case goes on.
#define CHECK(cond)                                                                    \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            ++check::failures();                                                       \
            std::cerr << __FILE__ << ":" << __LINE__ << ": CHECK failed: " #cond "\n"; \
        }                                                                              \
    } while (0)

// Each argument is evaluated once and bound to a reference, so calls with side effects are fine.
// Both values must be printable with <<; enums without that use CHECK with ==.
#define CHECK_EQ(a, b)                                                                             \
    do {                                                                                           \
        auto&& va_ = (a);                                                                          \
        auto&& vb_ = (b);                                                                          \
        if (!(va_ == vb_)) {                                                                       \
            ++check::failures();                                                                   \
            std::cerr << __FILE__ << ":" << __LINE__ << ": CHECK_EQ failed: " #a " == " #b << " (" \
                      << va_ << " vs " << vb_ << ")\n";                                            \
        }                                                                                          \
    } while (0)
