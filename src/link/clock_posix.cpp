/*
 * Reads and sleeps on the same CLOCK_MONOTONIC, so that a change of the system's date moves no
 * deadline.
 */
#include <errno.h>
#include <time.h>

#include "link/clock.h"

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

}  // namespace

std::int64_t ClockMicros() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
}

void SleepUntil(std::int64_t deadlineMicros) {
    timespec at;
    at.tv_sec = static_cast<time_t>(deadlineMicros / kMicrosPerSecond);
    at.tv_nsec = static_cast<long>(deadlineMicros % kMicrosPerSecond) * 1000;
    // The deadline is absolute, so a sleep broken by a signal resumes with the same time and does
    // not grow longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
