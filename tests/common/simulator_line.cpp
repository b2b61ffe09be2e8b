/*
 * Keeps the port number that the tests share and opens a device on it around each test; SetComPort
 * must run before the first SetUp, or port 0 is used.
 */
#include "simulator_line.h"

#include <thread>

namespace simulator_line {
namespace {
int comPort = 0;
}

int ComPort() {
    return comPort;
}
void SetComPort(int port) {
    comPort = port;
}

void PauseMs(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long ElapsedMs(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

void DeviceOnLineTest::SetUp() {
    device_ = TORVIQ_CreateDevice(ComPort());
    ASSERT_NE(device_, nullptr);
    ASSERT_EQ(TORVIQ_InitDevice(device_, kBaudRate, 0, kReplyTimeoutMs), 1)
        << "COM" << ComPort() << " did not open";
}

void DeviceOnLineTest::TearDown() {
    // gtest runs TearDown even after a failed assertion in SetUp, so there may be no device.
    if (device_ == 0) return;
    // Runs before the release, while the handle is still valid.
    CheckLineAfterTest();
    EXPECT_EQ(TORVIQ_ReleaseDevice(device_), 1);
}

void DeviceOnLineTest::SetReplyTimeout(int ms) {
    ASSERT_EQ(TORVIQ_InitDevice(device_, kBaudRate, 0, ms), 1);
}

}  // namespace simulator_line
