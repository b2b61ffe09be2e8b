// The simulator's hang-up module takes the line down in the middle of its
// reply and brings a new pty up under the same name later: every call on
// the dead line fails within its time-out, and a new device on the same
// port number works once the line is back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "module_addresses.h"
#include "torviq_dll.h"

namespace {

int comPort = 0;
std::string linkPath;
int hangUpMs = 0;

constexpr int kReplyTimeoutMs = 300;

long MillisSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

bool WaitForLink(long limitMs) {
    const auto start = std::chrono::steady_clock::now();
    while (access(linkPath.c_str(), F_OK) != 0) {
        if (MillisSince(start) > limitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(HangUp, CallsFailInTimeAndANewDeviceWorksOnceTheLineIsBack) {
    ASSERT_TRUE(WaitForLink(5000));
    TORVIQ_HANDLE dead = TORVIQ_CreateDevice(comPort);
    ASSERT_EQ(TORVIQ_InitDevice(dead, 9600, 0, kReplyTimeoutMs), 1);
    LineStates states;
    ASSERT_EQ(TORVIQ_GetDeviceDI(dead, 1, states), RESULT_OK);

    // Three bytes of the reply, then the line goes down. The kernel flushes
    // a terminal's input when it hangs up, so the three bytes may be gone
    // before they are read: a cut reply or none at all.
    const auto start = std::chrono::steady_clock::now();
    std::memset(states, 0x77, sizeof states);
    const int cut = TORVIQ_GetDeviceDI(dead, torviq_sim::kHangUpModule, states);
    EXPECT_TRUE(cut == RESULT_FAILED || cut == RESULT_NO_REPLY) << cut;
    EXPECT_EQ(states[0], 0x77);
    EXPECT_LT(MillisSince(start), 5 * kReplyTimeoutMs);

    // The old descriptor stays dead, also after the line is back.
    for (int call = 0; call < 3; ++call) {
        const auto callStart = std::chrono::steady_clock::now();
        std::memset(states, 0x77, sizeof states);
        EXPECT_NE(TORVIQ_GetDeviceDI(dead, 1, states), RESULT_OK);
        EXPECT_EQ(states[0], 0x77);
        EXPECT_LT(MillisSince(callStart), 5 * kReplyTimeoutMs);
    }

    ASSERT_TRUE(WaitForLink(hangUpMs + 5000)) << "the line did not come back";
    TORVIQ_HANDLE fresh = TORVIQ_CreateDevice(comPort);
    EXPECT_EQ(TORVIQ_InitDevice(fresh, 9600, 0, kReplyTimeoutMs), 1);
    EXPECT_EQ(TORVIQ_GetDeviceDI(fresh, 1, states), RESULT_OK);
    EXPECT_NE(TORVIQ_GetDeviceDI(dead, 1, states), RESULT_OK);
    EXPECT_EQ(TORVIQ_ReleaseDevice(fresh), 1);
    EXPECT_EQ(TORVIQ_ReleaseDevice(dead), 1);
}

}  // namespace

// gtest's own flags first; then --port N --link PATH --hangup-ms MS, as the
// simulator was started.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0) comPort = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--link") == 0) linkPath = argv[i + 1];
        if (std::strcmp(argv[i], "--hangup-ms") == 0) hangUpMs = std::atoi(argv[i + 1]);
    }
    if (comPort <= 0 || linkPath.empty()) {
        std::fprintf(stderr, "usage: %s [gtest options] --port N --link PATH --hangup-ms MS\n",
                     argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
