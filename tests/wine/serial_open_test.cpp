// TORVIQ_InitDevice and TORVIQ_ReleaseDevice on a real COM port of the
// platform: a pseudo-terminal owned by torviq-pty-probe on the Linux side.
//   serial_open_test.exe PORT BAUD STATUS_FILE [gtest options]
// The probe publishes the pty as COM port PORT and reports the line in
// STATUS_FILE (a Linux path).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "line_report.h"
#include "torviq_dll.h"

namespace {

int gPort = 0;
int gBaud = 0;
std::string gStatusPath;

constexpr int kOtherBaud = 4800;

class SerialOpenTest : public testing::Test {
protected:
    SerialOpenTest() : line_(gStatusPath) {}

    void SetUp() override {
        ASSERT_TRUE(line_.Latest().valid) << "no report from the probe in " << gStatusPath;
        ASSERT_EQ(line_.WaitFor(Closed).openers, 0) << "the line is already in use";
    }
    void TearDown() override {
        if (device_ != nullptr) TORVIQ_ReleaseDevice(device_);
    }

    static bool Closed(const LineReport& report) { return report.openers == 0; }
    static bool Opened(const LineReport& report) { return report.openers > 0; }

    TORVIQ_HANDLE OpenDevice(int baud) {
        TORVIQ_HANDLE device = TORVIQ_CreateDevice(gPort);
        EXPECT_NE(device, nullptr);
        EXPECT_EQ(TORVIQ_InitDevice(device, baud, 0, 0), 1) << "COM" << gPort << " did not open";
        return device;
    }

    LineReportReader line_;
    TORVIQ_HANDLE device_ = nullptr;
};

TEST_F(SerialOpenTest, InitOpensThePortAtTheCallersBaudRate) {
    device_ = OpenDevice(gBaud);

    const LineReport report = line_.Fresh();
    EXPECT_GT(report.openers, 0);
    EXPECT_EQ(report.slaveBaud, gBaud);
    // On Linux the master of a pty shares the slave's settings.
    EXPECT_EQ(report.masterBaud, gBaud);
}

TEST_F(SerialOpenTest, RepeatedInitKeepsTheFirstBaudRate) {
    device_ = OpenDevice(gBaud);
    ASSERT_EQ(TORVIQ_InitDevice(device_, kOtherBaud, 0, 0), 1);

    EXPECT_EQ(line_.Fresh().slaveBaud, gBaud);
}

TEST_F(SerialOpenTest, BytesOfARequestReachTheLine) {
    device_ = OpenDevice(gBaud);
    // One 10 ms step: a time-out below it sends nothing at all.
    ASSERT_EQ(TORVIQ_InitDevice(device_, gBaud, 0, 10), 1);
    const long long before = line_.Fresh().received;
    LineStates states = {};

    // The probe never answers; the six bytes of the request go out all the same.
    EXPECT_EQ(TORVIQ_GetDeviceDI(device_, 3, states), RESULT_NO_REPLY);

    EXPECT_EQ(
        line_.WaitFor([before](const LineReport& r) { return r.received >= before + 6; }).received,
        before + 6);
}

TEST_F(SerialOpenTest, ReleaseClosesThePortAndItCanBeOpenedAgain) {
    device_ = OpenDevice(gBaud);
    ASSERT_GT(line_.WaitFor(Opened).openers, 0);

    EXPECT_EQ(TORVIQ_ReleaseDevice(device_), 1);
    device_ = nullptr;
    EXPECT_EQ(line_.WaitFor(Closed).openers, 0) << "the line is still held open";

    device_ = OpenDevice(gBaud);
    EXPECT_GT(line_.WaitFor(Opened).openers, 0);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: serial_open_test PORT BAUD STATUS_FILE [gtest options]\n");
        return 2;
    }
    gPort = std::atoi(argv[1]);
    gBaud = std::atoi(argv[2]);
    gStatusPath = argv[3];
    return RUN_ALL_TESTS();
}
