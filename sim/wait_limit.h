// A wait's time-out as ppoll takes it.
#ifndef TORVIQ_SIM_WAIT_LIMIT_H
#define TORVIQ_SIM_WAIT_LIMIT_H

#include <time.h>

#include <chrono>

namespace torviq_sim {

// Fills limit with timeout and returns it; nullptr (no limit) for a
// negative timeout.
inline const timespec* WaitLimit(std::chrono::microseconds timeout, timespec& limit) {
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1000000) * 1000;
    return timeout.count() < 0 ? nullptr : &limit;
}

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_WAIT_LIMIT_H
