// Counting of the Bluetooth LE reconnect: the connect time-out, the attempts
// a run makes and the one-second steps a second caller waits.
#pragma once

namespace velmora::ble {

// The larger of the scan time-out and the least connect time-out.
double connect_timeout(double discover_timeout, double min_connect_timeout);

// One more attempt (or wait cycle) after `done` of them: `retries` further
// ones after the first, any negative value without limit.
bool another_round(long long retries, long long done);

// One-second steps of a wait cycle: the whole seconds of the time-out.
long long wait_steps(double timeout);

inline constexpr double kWaitStep = 1.0;  // seconds

}  // namespace velmora::ble
