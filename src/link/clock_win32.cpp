#include "link/clock.h"
#include "platform/win32.h"

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

}  // namespace

std::int64_t ClockMicros() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    frequency.QuadPart = 0;
    counter.QuadPart = 0;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const std::int64_t ticksPerSecond = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    // Whole seconds and the rest apart, so that a long uptime cannot overflow.
    const std::int64_t seconds = counter.QuadPart / ticksPerSecond;
    const std::int64_t rest = counter.QuadPart % ticksPerSecond;
    return seconds * kMicrosPerSecond + rest * kMicrosPerSecond / ticksPerSecond;
}
