// The monotonic clock that every deadline of a link and of the device is
// set on, in microseconds; only differences mean anything. One file per
// system: clock_win32.cpp, clock_posix.cpp.
#pragma once

#include <cstdint>

std::int64_t ClockMicros();
// Blocks without using the CPU until ClockMicros() reaches deadlineMicros;
// at once when it has. A signal does not end it early.
void SleepUntil(std::int64_t deadlineMicros);
