// How long bytes take on a serial line: 10 bits each (start bit, 8 data
// bits, stop bit) at the line's rate.
#pragma once

#include <cstdint>

constexpr std::int64_t kBitsPerByte = 10;

// The time `byteCount` bytes take on a line of `bitsPerSecond`, in whole
// microseconds rounded up; 0 for no bytes or no known rate.
constexpr std::int64_t WireMicros(std::int64_t byteCount, std::uint32_t bitsPerSecond) {
    if (byteCount <= 0 || bitsPerSecond == 0) return 0;
    const std::int64_t bitMicros = byteCount * kBitsPerByte * 1000000;
    return (bitMicros + bitsPerSecond - 1) / bitsPerSecond;
}
