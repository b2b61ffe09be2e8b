// The mapping from COM port numbers to device paths.
#include <gtest/gtest.h>

#include <string>

#include "ports/port_target.h"
#include "pty_line.h"

namespace linux_tests {
namespace {

// Each test sets or removes a port's TORVIQ_COM variable with MapPort, then compares the path
// FindPortTarget gives as plain text, so the devices need not exist. The variable belongs to the
// whole process, so tests that set it remove it again at the end.
std::string PortDevicePath(int port) {
    return FindPortTarget(port).address;
}

struct DefaultCase {
    int port;
    const char* path;
};

class DefaultPath : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultPath, IsTheSerialDeviceOneBelow) {
    // Removed first, so that a variable inherited from the environment cannot replace the default.
    MapPort(GetParam().port, nullptr);
    EXPECT_EQ(PortDevicePath(GetParam().port), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, DefaultPath,
    ::testing::Values(DefaultCase{1, "/dev/ttyS0"}, DefaultCase{4, "/dev/ttyS3"},
                      DefaultCase{12, "/dev/ttyS11"}, DefaultCase{255, "/dev/ttyS254"},
                      DefaultCase{0, ""}, DefaultCase{-3, ""}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) {
        // Test names may not hold a minus sign, so -3 becomes "Minus3".
        const int port = info.param.port;
        return port < 0 ? "Minus" + std::to_string(-port) : "COM" + std::to_string(port);
    });

TEST(PortVariable, OverridesTheDefaultForItsPortOnly) {
    MapPort(3, "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath(3), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath(4), "/dev/ttyS3");
    EXPECT_EQ(PortDevicePath(30), "/dev/ttyS29") << "TORVIQ_COM3 is no prefix of TORVIQ_COM30";
    MapPort(3, nullptr);
}

// A variable set to nothing counts as unset: port 3 still gives /dev/ttyS2.
TEST(PortVariable, EmptyValueKeepsTheDefault) {
    MapPort(3, "");
    EXPECT_EQ(PortDevicePath(3), "/dev/ttyS2");
    MapPort(3, nullptr);
}

TEST(PortVariable, GivesNumbersWithoutDefaultAPath) {
    MapPort(0, "/dev/ttyACM0");
    EXPECT_EQ(PortDevicePath(0), "/dev/ttyACM0");
    MapPort(0, nullptr);
}

}  // namespace
}  // namespace linux_tests
