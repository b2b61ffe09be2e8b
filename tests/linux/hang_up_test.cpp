// The simulator's hang-up module takes the line down in the middle of its
// reply and brings a new pty up under the same name later, as an adapter
// unplugged and plugged back in. While the name is missing every call on
// the device whose line went away waits out its time-out and reports
// RESULT_NO_REPLY; once the line is back that device works again, by itself
// at its next call or through TORVIQ_InitDevice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "millis_since.h"
#include "module_addresses.h"
#include "torviq_dll.h"

namespace {

int comPort = 0;
std::string linkPath;
int hangUpMs = 0;

constexpr int kBaudRate = 9600;
constexpr int kReplyTimeoutMs = 200;

using linux_tests::MillisSince;

bool LinkExists() {
    return access(linkPath.c_str(), F_OK) == 0;
}

bool WaitForLink(long limitMs) {
    const auto start = std::chrono::steady_clock::now();
    while (!LinkExists()) {
        if (MillisSince(start) > limitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct RecoveryCase {
    const char* name;
    bool throughInit;  // else the device's next module call reopens the port
};

class HangUp : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(HangUp, DeadLineKeepsItsTimeOutAndTheDeviceWorksOnceTheLineIsBack) {
    ASSERT_TRUE(WaitForLink(hangUpMs + 5000));
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(comPort);
    ASSERT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 1);
    LineStates states;
    ASSERT_EQ(TORVIQ_GetDeviceDI(device, 1, states), RESULT_OK);

    // Three bytes of the reply, then the line goes down. The kernel flushes
    // a terminal's input when it hangs up, so the three bytes may be gone
    // before they are read: a cut reply or none at all, either only once
    // its deadline has passed.
    auto start = std::chrono::steady_clock::now();
    std::memset(states, 0x77, sizeof states);
    const int cut = TORVIQ_GetDeviceDI(device, torviq_sim::kHangUpModule, states);
    const long cutMs = MillisSince(start);
    EXPECT_TRUE(cut == RESULT_FAILED || cut == RESULT_NO_REPLY) << cut;
    EXPECT_EQ(states[0], 0x77);
    EXPECT_GE(cutMs, kReplyTimeoutMs);
    EXPECT_LT(cutMs, 5 * kReplyTimeoutMs);

    // While the name is missing (checked before and after each call, so
    // that the line cannot have come back in between), nothing opens.
    int missingCalls = 0;
    while (!LinkExists()) {
        if (GetParam().throughInit) {
            const int opened = TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs);
            if (LinkExists()) break;
            EXPECT_EQ(opened, 0) << "InitDevice opened a missing port";
        }
        start = std::chrono::steady_clock::now();
        const int result = TORVIQ_GetDeviceDI(device, 1, states);
        const long ms = MillisSince(start);
        if (LinkExists()) break;
        ++missingCalls;
        EXPECT_EQ(result, RESULT_NO_REPLY);
        EXPECT_GE(ms, kReplyTimeoutMs) << "a call on a missing port returned early";
        EXPECT_LT(ms, 5 * kReplyTimeoutMs);
        EXPECT_EQ(states[0], 0x77);
    }
    EXPECT_GE(missingCalls, 1) << "no call was made while the line was down";

    ASSERT_TRUE(WaitForLink(hangUpMs + 5000)) << "the line did not come back";
    if (GetParam().throughInit) {
        EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 1);
    }
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 1, states), RESULT_OK);
    EXPECT_EQ(states[8], 1);  // module 1: bit 0 of its address

    // The port is this device's again: another device is refused.
    TORVIQ_HANDLE other = TORVIQ_CreateDevice(comPort);
    EXPECT_EQ(TORVIQ_InitDevice(other, kBaudRate, 0, kReplyTimeoutMs), 0);
    EXPECT_EQ(TORVIQ_ReleaseDevice(other), 1);
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
}

INSTANTIATE_TEST_SUITE_P(Recoveries, HangUp,
                         ::testing::Values(RecoveryCase{"ByTheNextCall", false},
                                           RecoveryCase{"ThroughInitDevice", true}),
                         [](const auto& info) { return std::string(info.param.name); });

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
