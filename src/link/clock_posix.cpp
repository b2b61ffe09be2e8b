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
