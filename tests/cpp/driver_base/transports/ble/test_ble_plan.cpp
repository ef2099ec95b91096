/*
 * Checks the number rules for connecting over BLE: the time-out that applies, whether another
 * round follows and how many wait steps a time-out gives.
 */
#include "check.h"
#include "driver_base/transports/ble/codec/ble_plan.h"

#include <cmath>
#include <limits>

using namespace velmora::ble;

TEST_CASE("connect time-out is the larger of scan and least connect time-out") {
    CHECK_EQ(connect_timeout(15.0, 41.0), 41.0);
    CHECK_EQ(connect_timeout(60.0, 10.0), 60.0);
    CHECK_EQ(connect_timeout(41.0, 41.0), 41.0);
}

TEST_CASE("rounds: retries further ones after the first, negative without limit") {
    // The second argument counts the rounds already done. With 2 retries three rounds run: the
    // call with 2 done still allows one, the call with 3 done does not.
    CHECK(another_round(0, 0));
    CHECK(!another_round(0, 1));
    CHECK(another_round(2, 2));
    CHECK(!another_round(2, 3));
    CHECK(another_round(-1, 0));
    CHECK(another_round(-1, 1000000));
    CHECK(another_round(-5, 7));
}

TEST_CASE("wait steps are the whole seconds of the time-out") {
    CHECK_EQ(wait_steps(41.0), 41);
    CHECK_EQ(wait_steps(41.9), 41);
    CHECK_EQ(wait_steps(1.0), 1);
    CHECK_EQ(wait_steps(0.99), 0);
    CHECK_EQ(wait_steps(0.0), 0);
    CHECK_EQ(wait_steps(-3.0), 0);
    // Converting NaN or infinity to an integer is undefined in C++, so both need an answer before
    // the cast: no steps for NaN, a positive count for infinity.
    CHECK_EQ(wait_steps(std::nan("")), 0);
    CHECK(wait_steps(std::numeric_limits<double>::infinity()) > 0);
}
