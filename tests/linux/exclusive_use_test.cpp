// Exclusive use of a port on POSIX, on pseudo-terminals the test owns: a
// second device, in this process or another, is refused and leaves the
// holder's exclusive mode alone; a forked child's copy of a device moves no
// bytes and gives nothing up. Run by root and, through ctest, by an
// unprivileged user too: TIOCEXCL does not refuse root, so only the second
// run sees whether other programs are kept off the port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "frame.h"
#include "scripted_module.h"
#include "torviq_dll.h"

namespace linux_tests {
namespace {

constexpr int kPort = 15;
constexpr std::uint8_t kAddress = 0x02;

int ExclusiveFlag(const PtyLine& line) {
    int exclusive = -1;
    EXPECT_EQ(ioctl(line.slaveFd(), TIOCGEXCL, &exclusive), 0);
    return exclusive;
}

bool IsRoot() {
    return geteuid() == 0;
}

// Another program's plain open of a held port: refused with EBUSY, except
// to root, whom the terminal lets in anyway.
void ExpectOthersKeptOff(const PtyLine& line) {
    if (IsRoot()) return;  // seen in the unprivileged run only
    const int fd = open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const int error = errno;
    if (fd >= 0) close(fd);
    if (fd >= 0) {
        ADD_FAILURE() << "another program opened the port in use";
    } else {
        EXPECT_EQ(error, EBUSY);
    }
}

// Runs `body` in a child process; returns its exit status, or -1 when it
// did not exit normally.
template <typename Body>
int InChild(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int InitInAnotherProcess(int port) {
    return InChild([port] {
        TORVIQ_HANDLE device = TORVIQ_CreateDevice(port);
        const int opened = TORVIQ_InitDevice(device, 9600, 0, 100);
        TORVIQ_ReleaseDevice(device);
        return opened;
    });
}

TEST(ExclusiveUse, SecondDeviceIsRefusedUntilTheFirstIsReleased) {
    PtyLine line(kPort);
    Device second(kPort);
    {
        Device first(kPort);
        ASSERT_EQ(first.Init(9600), 1);
        EXPECT_EQ(ExclusiveFlag(line), 1);
        EXPECT_EQ(second.Init(9600), 0);
    }
    EXPECT_EQ(ExclusiveFlag(line), 0) << "the terminal stayed exclusive after the release";
    EXPECT_EQ(second.Init(9600), 1);
}

TEST(ExclusiveUse, SecondProcessIsRefusedUntilTheFirstIsReleased) {
    PtyLine line(kPort);
    {
        Device first(kPort);
        ASSERT_EQ(first.Init(9600), 1);
        EXPECT_EQ(InitInAnotherProcess(kPort), 0);
    }
    EXPECT_EQ(InitInAnotherProcess(kPort), 1);
}

TEST(ExclusiveUse, HeldPortKeepsOtherProgramsOff) {
    PtyLine line(kPort);
    Device first(kPort);
    ASSERT_EQ(first.Init(9600), 1);
    ExpectOthersKeptOff(line);
}

// Refused openings, each by another device of the library: the holder's
// exclusive mode is the holder's, and stays.
TEST(ExclusiveUse, RefusedOpeningsLeaveTheHolderExclusive) {
    PtyLine line(kPort);
    Device first(kPort);
    ASSERT_EQ(first.Init(9600), 1);
    {
        Device second(kPort);
        EXPECT_EQ(second.Init(9600), 0);
    }
    EXPECT_EQ(ExclusiveFlag(line), 1) << "a refused device in this process cleared it";
    ExpectOthersKeptOff(line);
    EXPECT_EQ(InitInAnotherProcess(kPort), 0);
    EXPECT_EQ(ExclusiveFlag(line), 1) << "a refused device in another process cleared it";
    ExpectOthersKeptOff(line);
}

// What a child's call could have done to the line: bytes written toward
// the module, received bytes flushed, settings changed.
struct LineTrace {
    int queued;
    termios settings;
};

LineTrace TraceOf(const PtyLine& line) {
    LineTrace trace{};
    EXPECT_EQ(ioctl(line.slaveFd(), FIONREAD, &trace.queued), 0);
    EXPECT_EQ(tcgetattr(line.slaveFd(), &trace.settings), 0);
    return trace;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

bool ModuleEndReceivedAnything(const PtyLine& line) {
    pollfd entry{line.masterFd(), POLLIN, 0};
    return poll(&entry, 1, 100) > 0;
}

// The child's calls on the device it inherited, one bit per wrong result.
int UseInheritedDevice(TORVIQ_HANDLE device) {
    int wrong = 0;
    LineStates states{};
    if (TORVIQ_GetDeviceDI(device, kAddress, states) != RESULT_FAILED) wrong |= 1;
    if (TORVIQ_SetDeviceDO(device, kAddress, states) != RESULT_FAILED) wrong |= 2;
    int values[4];
    if (TORVIQ_ReadDeviceAD(device, kAddress, values, 0, 0, 3) != RESULT_FAILED) wrong |= 4;
    if (TORVIQ_InitDevice(device, 9600, 0, 100) != 0) wrong |= 8;
    if (TORVIQ_ReleaseDevice(device) != 1) wrong |= 16;
    return wrong;
}

TEST(ForkedChild, InheritedDeviceMovesNoBytesAndGivesNothingUp) {
    PtyLine line(kPort);
    Device parent(kPort);
    ASSERT_EQ(parent.Init(9600), 1);
    // Bytes waiting for the parent: a flush in the child would drop them.
    const Bytes waiting{0x11, 0x22, 0x33};
    ASSERT_EQ(write(line.masterFd(), waiting.data(), waiting.size()), 3);
    ASSERT_EQ(QueuedAfterSettling(line, 3), 3);
    const LineTrace before = TraceOf(line);

    const TORVIQ_HANDLE inherited = parent.handle();
    EXPECT_EQ(InChild([inherited] { return UseInheritedDevice(inherited); }), 0)
        << "bits: 1 GetDeviceDI, 2 SetDeviceDO, 4 ReadDeviceAD not RESULT_FAILED, "
           "8 InitDevice not 0, 16 ReleaseDevice not 1";

    EXPECT_FALSE(ModuleEndReceivedAnything(line)) << "the child wrote to the line";
    const LineTrace after = TraceOf(line);
    EXPECT_EQ(after.queued, before.queued) << "the child flushed the parent's input";
    EXPECT_TRUE(SameSettings(after.settings, before.settings)) << "the child changed the line";
    EXPECT_EQ(ExclusiveFlag(line), 1) << "the child's release cleared the exclusive mode";
    ExpectOthersKeptOff(line);
    EXPECT_EQ(InitInAnotherProcess(kPort), 0) << "the child's release unlocked the port";

    // The parent's device still works.
    Bytes request{torviq_sim::kRequestHead, kAddress, 6, torviq_sim::kGetDI};
    request.push_back(torviq_sim::Checksum(request.data(), request.size()));
    request.push_back(torviq_sim::kTail);
    ScriptedModule module(line, request.size(),
                          {{0, torviq_sim::MakeReply(kAddress, torviq_sim::kGetDI, {0x01, 0x00})}});
    LineStates states{};
    EXPECT_EQ(TORVIQ_GetDeviceDI(parent.handle(), kAddress, states), RESULT_OK);
    module.Finish();
    EXPECT_EQ(module.request(), request);
    EXPECT_EQ(states[0], 1);
}

TEST(ForkedChild, ParentsReleaseStillFreesThePort) {
    PtyLine line(kPort);
    {
        Device parent(kPort);
        ASSERT_EQ(parent.Init(9600), 1);
        const TORVIQ_HANDLE inherited = parent.handle();
        EXPECT_EQ(InChild([inherited] { return TORVIQ_ReleaseDevice(inherited); }), 1);
        EXPECT_EQ(ExclusiveFlag(line), 1);
    }
    EXPECT_EQ(ExclusiveFlag(line), 0);
    EXPECT_EQ(InitInAnotherProcess(kPort), 1);
}

// A child that lives on (a worker pool made while a device was open) lets
// go of the inherited port at once: the parent releases its device and
// opens the port again while the child still runs, and the child touched
// neither the line nor its settings.
TEST(ForkedChild, LivingOnKeepsNoHoldOnTheParentsPort) {
    PtyLine line(kPort);
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(kPort);
    ASSERT_EQ(TORVIQ_InitDevice(device, 9600, 0, 100), 1);
    const LineTrace before = TraceOf(line);
    int go[2];
    int running[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(running), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Once fork has returned here, the inherited port is let go.
        const bool told = write(running[1], "r", 1) == 1;
        char byte = 0;
        const ssize_t got = read(go[0], &byte, 1);  // until the parent is done
        _exit(told && got == 1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(running[0], &byte, 1), 1);

    EXPECT_TRUE(SameSettings(TraceOf(line).settings, before.settings));
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    device = TORVIQ_CreateDevice(kPort);
    EXPECT_EQ(TORVIQ_InitDevice(device, 9600, 0, 100), 1) << "the child kept the port";
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);

    ASSERT_EQ(write(go[1], "x", 1), 1);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(ModuleEndReceivedAnything(line)) << "the child wrote to the line";
    for (const int fd : {go[0], go[1], running[0], running[1]}) close(fd);
}

}  // namespace
}  // namespace linux_tests
