#include "driver_base/transports/ble/codec/ble_plan.h"

#include <cmath>

namespace velmora::ble {

double connect_timeout(double discover_timeout, double min_connect_timeout) {
    return discover_timeout > min_connect_timeout ? discover_timeout : min_connect_timeout;
}

bool another_round(long long retries, long long done) { return retries < 0 || done <= retries; }

long long wait_steps(double timeout) {
    if (!(timeout >= 1.0))  // below one second, or not a number
        return 0;
    if (timeout >= 9.0e18)
        return static_cast<long long>(9.0e18);
    return static_cast<long long>(std::trunc(timeout));
}

}  // namespace velmora::ble
