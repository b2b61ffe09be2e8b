// The POSIX serial link through the library's exports, on pseudo-terminals
// that the test owns: the line settings it leaves, the rates it refuses,
// where port numbers lead and the port list. Exclusive use has tests of its
// own (exclusive_use_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pty_line.h"
#include "scripted_module.h"
#include "torviq_dll.h"

namespace linux_tests {
namespace {

constexpr int kPort = 11;

// The settings belong to the terminal and not to one descriptor, so the test's own slave
// descriptor shows what the library set through its descriptor.
termios LineSettings(const PtyLine& line) {
    termios settings{};
    EXPECT_EQ(tcgetattr(line.slaveFd(), &settings), 0);
    return settings;
}

// What another program may have left on the line: a terminal's cooked mode,
// software and hardware flow control, 7 bits with parity.
void SpoilLine(const PtyLine& line, speed_t speed) {
    termios settings = LineSettings(line);
    settings.c_iflag |= IXON | IXOFF | ICRNL | INPCK | ISTRIP;
    settings.c_oflag |= OPOST;
    settings.c_lflag |= ICANON | ECHO | ISIG;
    // CSIZE is a mask of several bits and has to be cleared before CS7 goes in, or the old size
    // bits would mix with it. CLOCAL is cleared so that finding it set later proves the library
    // set it.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CLOCAL);
    settings.c_cflag |= CS7 | PARENB | CSTOPB | CRTSCTS;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    ASSERT_EQ(tcsetattr(line.slaveFd(), TCSANOW, &settings), 0);
}

struct RateCase {
    int baudRate;
    speed_t speed;
};

class LineSpeed : public ::testing::TestWithParam<RateCase> {};

TEST_P(LineSpeed, IsSetWithRawEightNOne) {
    PtyLine line(kPort);
    // B2400 is none of the rates under test, so a matching speed afterwards can only come from
    // Init.
    SpoilLine(line, B2400);
    Device device(kPort);
    ASSERT_EQ(device.Init(GetParam().baudRate), 1);

    const termios settings = LineSettings(line);
    EXPECT_EQ(cfgetospeed(&settings), GetParam().speed);
    EXPECT_EQ(cfgetispeed(&settings), GetParam().speed);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | INPCK | ISTRIP), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

INSTANTIATE_TEST_SUITE_P(StandardRates, LineSpeed,
                         ::testing::Values(RateCase{1200, B1200}, RateCase{9600, B9600},
                                           RateCase{19200, B19200}, RateCase{115200, B115200},
                                           RateCase{230400, B230400}, RateCase{921600, B921600}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                             return std::to_string(info.param.baudRate);
                         });

// No rate without a constant of the system is set; 0 would hang the line up.
class RefusedRate : public ::testing::TestWithParam<int> {};

// The line starts at B2400 and must still read B2400 after the refusal. The refused device is gone
// before the next one tries the same port, so a lock or exclusive mode left behind would show up
// as a failed Init.
TEST_P(RefusedRate, OpensNothingAndLeavesTheLine) {
    PtyLine line(kPort);
    SpoilLine(line, B2400);
    {
        Device device(kPort);
        EXPECT_EQ(device.Init(GetParam()), 0);
        const termios settings = LineSettings(line);
        EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B2400));
    }
    Device next(kPort);
    EXPECT_EQ(next.Init(9600), 1) << "the refused opening kept the port";
}

// 9601 lies right beside a standard rate: it must be refused, not rounded to 9600.
INSTANTIATE_TEST_SUITE_P(Rates, RefusedRate, ::testing::Values(0, -1, -9600, 12345, 9601));

TEST(OpenLine, RepeatedInitKeepsTheFirstRate) {
    PtyLine line(kPort);
    Device device(kPort);
    ASSERT_EQ(device.Init(9600), 1);
    // Returns 1 because the device is already open, yet 115200 is not applied: the line stays at
    // 9600.
    EXPECT_EQ(device.Init(115200), 1);
    const termios settings = LineSettings(line);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
}

// --- Where port numbers lead.

std::string ScratchPath(const char* name) {
    // The process id keeps test programs that run at the same time off each other's files.
    return ::testing::TempDir() + "torviq_linux_" + std::to_string(getpid()) + "_" + name;
}

// While a reply is awaited VMIN holds the bytes still missing; a released
// device leaves the line as it was opened, so that the next program's
// reads on it wake on the first byte.
TEST(OpenLine, ReleaseLeavesVminAsOpened) {
    PtyLine line(kPort);
    {
        Device device(kPort);
        ASSERT_EQ(device.Init(9600), 1);
        const Bytes request = {0xA5, 0x01, 0x06, 0x21, 0xF1, 0x24};
        ScriptedModule module(line, request.size(),
                              {{1, {0x5A, 0x01, 0x08, 0x21, 0xA4, 0x01, 0x4D, 0x24}}});
        LineStates states = {};
        EXPECT_EQ(TORVIQ_GetDeviceDI(device.handle(), 1, states), RESULT_OK);
        module.Finish();
    }
    const termios settings = LineSettings(line);
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
}

TEST(PortMapping, PathThatIsNoTerminalDoesNotOpen) {
    const std::string file = ScratchPath("plain_file");
    std::FILE* created = std::fopen(file.c_str(), "w");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    const std::string missing = ScratchPath("missing");
    // A regular file, a missing name, a directory and a character device that is no terminal: each
    // has to fail for Init to be right about what a port is.
    for (const std::string& path :
         {file, missing, ::testing::TempDir(), std::string("/dev/null")}) {
        MapPort(kPort, path.c_str());
        Device device(kPort);
        EXPECT_EQ(device.Init(9600), 0) << path;
    }
    MapPort(kPort, nullptr);
    std::remove(file.c_str());
}

TEST(PortMapping, VariableOfOnePortLeavesTheOthers) {
    PtyLine line(kPort);
    Device mapped(kPort);
    EXPECT_EQ(mapped.Init(9600), 1);
    // COM 250 has no variable: its default /dev/ttyS249 does not exist.
    Device unmapped(250);
    EXPECT_EQ(unmapped.Init(9600), 0);
}

// --- The port list.

std::vector<int> ListedPorts() {
    // Starts at -1 so that a call which returns 1 without writing the count fails the check below.
    int count = -1;
    unsigned char ports[256];
    EXPECT_EQ(TORVIQ_GetCOMList(&count, ports), 1);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 255);
    // The EXPECT checks above do not stop the function, so a negative count is turned into an
    // empty range here.
    return std::vector<int>(ports, ports + (count > 0 ? count : 0));
}

bool Contains(const std::vector<int>& ports, int port) {
    for (int listed : ports) {
        if (listed == port) return true;
    }
    return false;
}

TEST(PortList, NamesMappedTerminalsOnlyInAscendingOrder) {
    // The higher port is created first, so a list in order of creation would fail the ascending
    // check.
    PtyLine high(240);
    PtyLine low(200);
    const std::string file = ScratchPath("not_a_port");
    std::FILE* created = std::fopen(file.c_str(), "w");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    MapPort(201, file.c_str());
    MapPort(202, ScratchPath("missing").c_str());

    const std::vector<int> ports = ListedPorts();
    EXPECT_TRUE(Contains(ports, 200));
    EXPECT_TRUE(Contains(ports, 240));
    EXPECT_FALSE(Contains(ports, 201)) << "a plain file is no port";
    EXPECT_FALSE(Contains(ports, 202)) << "a missing path is no port";
    // Starts at 1 to compare each entry with the one before it; a list of one entry or none
    // passes. The strict comparison catches duplicates too.
    for (size_t i = 1; i < ports.size(); ++i) {
        EXPECT_LT(ports[i - 1], ports[i]) << "not ascending, or listed twice";
    }

    MapPort(201, nullptr);
    MapPort(202, nullptr);
    std::remove(file.c_str());
}

// Every number a byte carries can be listed: the first and the last too.
TEST(PortList, ListsTheFirstAndTheLastPortNumber) {
    // The variable puts a pseudo-terminal in place of /dev/ttyS0, so the result does not depend on
    // the machine's own serial hardware.
    PtyLine first(1);
    PtyLine last(255);
    const std::vector<int> ports = ListedPorts();
    // front and back are undefined on an empty vector, so the test has to stop here.
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front(), 1);
    EXPECT_EQ(ports.back(), 255);
}

// The device holds the port while the list is made: being in use must not hide a port.
TEST(PortList, ListsAPortInUse) {
    PtyLine line(kPort);
    Device device(kPort);
    ASSERT_EQ(device.Init(9600), 1);
    EXPECT_TRUE(Contains(ListedPorts(), kPort));
}

TEST(PortList, GoneWhenItsTerminalIsGone) {
    {
        PtyLine line(kPort);
        EXPECT_TRUE(Contains(ListedPorts(), kPort));
    }
    // The destructor has removed the variable as well as closed the terminal, so the number leads
    // to its default path again.
    EXPECT_FALSE(Contains(ListedPorts(), kPort));
}

TEST(PortList, SizeQueryAndNullCount) {
    PtyLine line(kPort);
    int count = -1;
    ASSERT_EQ(TORVIQ_GetCOMList(&count, nullptr), 1);
    // Without an array the call reports just the number of ports, which must agree with a full
    // listing while the same ports exist.
    EXPECT_EQ(static_cast<size_t>(count), ListedPorts().size());
    EXPECT_GE(count, 1);

    unsigned char ports[256];
    // A fill value in all 256 entries makes a write to any of them visible.
    for (unsigned char& entry : ports) entry = 0xEE;
    EXPECT_EQ(TORVIQ_GetCOMList(nullptr, ports), 1);
    for (unsigned char entry : ports) ASSERT_EQ(entry, 0xEE) << "written without a count";
}

}  // namespace
}  // namespace linux_tests
