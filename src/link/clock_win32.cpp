#include "link/clock.h"
#include "platform/win32.h"

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
// The longest single Sleep: below INFINITE, which means no time-out.
constexpr std::int64_t kLongestSleepMs = 0x7FFFFFFF;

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

void SleepUntil(std::int64_t deadlineMicros) {
    for (;;) {
        const std::int64_t leftMicros = deadlineMicros - ClockMicros();
        if (leftMicros <= 0) return;
        // Rounded up, so that it does not end before the deadline.
        const std::int64_t ms = (leftMicros + 999) / 1000;
        Sleep(static_cast<DWORD>(ms < kLongestSleepMs ? ms : kLongestSleepMs));
    }
}
