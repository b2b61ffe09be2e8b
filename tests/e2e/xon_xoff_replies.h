// The check of a line that another program left with flow control, parity
// checking or character replacement on, shared by the Win32 and the POSIX
// versions of the test: modules 0x11 and 0x13, whose address byte (and more)
// in every reply is XON or XOFF, still answer whole.
#ifndef TORVIQ_E2E_XON_XOFF_REPLIES_H
#define TORVIQ_E2E_XON_XOFF_REPLIES_H

#include "simulated_line.h"

namespace e2e {

constexpr int kXonModule = 0x11;
constexpr int kXoffModule = 0x13;

// Several rounds: a port stopped by XOFF would hold back every later
// request, and a swallowed XON or XOFF byte would cut every reply short.
inline void ExpectRepliesHoldingXonAndXoffWhole(TORVIQ_HANDLE device) {
    for (int round = 0; round < 3; ++round) {
        for (int module : {kXoffModule, kXonModule}) {
            LineStates states = {};
            ASSERT_EQ(TORVIQ_GetDeviceDI(device, module, states), RESULT_OK)
                << "module 0x" << std::hex << module << ", round " << round;
            for (int line = 0; line < 16; ++line) {
                EXPECT_EQ(states[line], (torviq_sim::DigitalInputs(module) >> line) & 1)
                    << "line " << line;
            }
            DeviceInfo info{};
            ASSERT_EQ(TORVIQ_GetDeviceInfo(device, module, &info), RESULT_OK)
                << "module 0x" << std::hex << module << ", round " << round;
            EXPECT_EQ(info.wordA, torviq_sim::InitialInfo(module).wordA);
            EXPECT_EQ(info.byteA, module);
        }
    }
}

}  // namespace e2e

#endif  // TORVIQ_E2E_XON_XOFF_REPLIES_H
