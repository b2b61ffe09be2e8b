// What the test programs that run against the module simulator share: the
// COM port it serves, the line settings a device opens with, and a device
// open on that port for the length of one gtest test.
#ifndef TORVIQ_TESTS_SIMULATOR_LINE_H
#define TORVIQ_TESTS_SIMULATOR_LINE_H

#include <gtest/gtest.h>

#include <chrono>

#include "torviq_dll.h"

namespace simulator_line {

constexpr int kBaudRate = 9600;
constexpr int kReplyTimeoutMs = 500;

// The simulator's COM port, set by the program's main (from --port N).
int ComPort();
void SetComPort(int port);

// Blocks the calling thread for `ms` milliseconds.
void PauseMs(long ms);
// Milliseconds since `start`.
long ElapsedMs(std::chrono::steady_clock::time_point start);

// A device created for ComPort() and initialised with the settings above
// before each test. After the test the suite's CheckLineAfterTest runs and
// the device is released.
class DeviceOnLineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // What the suite requires of the line and the device after every test.
    virtual void CheckLineAfterTest() = 0;

    // Replaces the reply time-out of the open device.
    void SetReplyTimeout(int ms);

    TORVIQ_HANDLE device_ = 0;
};

}  // namespace simulator_line

#endif  // TORVIQ_TESTS_SIMULATOR_LINE_H
