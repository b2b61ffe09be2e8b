/*
 * Gives the end-to-end tests their shared wait-and-check step and their entry point, which takes
 * the port number and runs the tests only once it is positive.
 */
#include "simulated_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace e2e {

void SimulatedLine::ExpectBytesWithin(int ms) {
    // Repeated calls keep the longest wait, not the sum.
    settleMs_ = std::max(settleMs_, ms);
}

void SimulatedLine::DrainLine() {
    if (settleMs_ > 0) simulator_line::PauseMs(settleMs_);
    settleMs_ = 0;
    SetReplyTimeout(1000);
    // Channels 0 to 123 make 124 values, a reply of 2 * 124 + 7 = 255 bytes.
    int values[124];
    EXPECT_EQ(TORVIQ_ReadDeviceAD(device_, kModule1, values, 0, 0, 123), RESULT_OK)
        << "the line was not clean after the test";
    SetReplyTimeout(kReplyTimeoutMs);
}

}  // namespace e2e

// gtest's own flags first; then --port N, the COM port of the simulator.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0) simulator_line::SetComPort(std::atoi(argv[i + 1]));
    }
    if (simulator_line::ComPort() <= 0) {
        std::fprintf(stderr, "usage: %s [gtest options] --port N\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
