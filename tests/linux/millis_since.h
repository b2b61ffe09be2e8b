// Milliseconds of the steady clock since a point on it: the Linux tests
// bound how long a call or a wait took with it.
#pragma once

#include <chrono>

namespace linux_tests {

inline long MillisSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

}  // namespace linux_tests
