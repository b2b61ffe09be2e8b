// The pty as a serial line: publishing, both directions, baud rate, cleanup.
#include "pty_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace torviq_sim {
namespace {

// Runs CPtyPort on real pseudo terminals, with the test playing the program at the far end. The
// port publishes its slave device as a symbolic link in a scratch directory, and the tests open
// that link, so bytes, baud rates, closings and hang-ups pass through the kernel. TakeFarEndEvents
// reports what happened since the call before it, so the order of openings, closings and looks is
// part of what is tested. Ports are local to the test bodies and are gone before the fixture's
// directory.
class PtyPortTest : public ::testing::Test {
protected:
    // Opens the published name as the far end would.
    int OpenFarEnd(const std::string& path) {
        // O_NOCTTY keeps the line from becoming the test process's controlling terminal.
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0) << path;
        return fd;
    }

    // Must stay the first member: the two below are initialised from it, in the order of
    // declaration.
    ScratchDir scratch_;
    const std::string& dir_ = scratch_.path();
    const std::string linkPath_ = scratch_.Path("line");
};

bool IsSymlink(const std::string& path) {
    // lstat looks at the link itself, so a link whose target is gone still counts; a missing name
    // gives false.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TEST_F(PtyPortTest, PublishesSlaveAndRemovesLinkWhenDestroyed) {
    {
        CPtyPort port(linkPath_);
        EXPECT_EQ(port.LinkPath(), linkPath_);
        char target[256] = {};
        // readlink writes no terminating zero. The zeroed buffer and the byte held back supply it.
        ASSERT_GT(readlink(linkPath_.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), port.SlavePath());
        // Searching backwards from position 0 can match just the start, so this tests for a
        // prefix.
        EXPECT_EQ(port.SlavePath().rfind("/dev/pts/", 0), 0u);
    }
    EXPECT_FALSE(IsSymlink(linkPath_));
}

TEST_F(PtyPortTest, WineComLinkIsLowercaseInDosdevices) {
    EXPECT_EQ(CPtyPort::WineComLinkPath("/p", 3), "/p/dosdevices/com3");
    // The test makes the directory itself, as a Wine prefix would already have it.
    ASSERT_EQ(mkdir((dir_ + "/dosdevices").c_str(), 0755), 0);
    std::string comLink = CPtyPort::WineComLinkPath(dir_, 12);
    {
        CPtyPort port(comLink);
        EXPECT_TRUE(IsSymlink(comLink));
    }
    EXPECT_FALSE(IsSymlink(comLink));
}

TEST_F(PtyPortTest, RefusesAnExistingNameAndSaysWhereItLeads) {
    CPtyPort first(linkPath_);
    try {
        CPtyPort second(linkPath_);
        // Reached when the second constructor does not throw; the refusal is expected as an
        // exception.
        FAIL() << "a second port took the name";
    } catch (const std::runtime_error& error) {
        const std::string said = error.what();
        EXPECT_NE(said.find("leads to " + first.SlavePath()), std::string::npos) << said;
        // Only this process holds it, which is not named as another holder.
        EXPECT_NE(said.find(linkPath_ + " is taken"), std::string::npos) << said;
    }
    // The refused port must not have touched the link, neither replacing it nor removing it on its
    // way out.
    char target[256] = {};
    ASSERT_GT(readlink(linkPath_.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), first.SlavePath()) << "the first port's name was changed";
}

TEST_F(PtyPortTest, LeavesANameThatSomeoneTookOver) {
    {
        CPtyPort port(linkPath_);
        ASSERT_EQ(unlink(linkPath_.c_str()), 0);
        // The name now leads elsewhere while the port lives, so its cleanup may not remove
        // whatever bears the name.
        ASSERT_EQ(symlink("/dev/null", linkPath_.c_str()), 0);
    }
    EXPECT_TRUE(IsSymlink(linkPath_)) << "the other link was removed";
}

TEST_F(PtyPortTest, ReportsTheLastCloseAndDropsWhatWasLeftUnread) {
    CPtyPort port(linkPath_);
    const int first = OpenFarEnd(linkPath_);
    const int second = OpenFarEnd(linkPath_);
    // Two openings before the first look are reported as one event.
    EXPECT_TRUE(port.TakeFarEndEvents().opened);
    const uint8_t reply[] = {0x5A, 0x01, 0x06, 0x00, 0x81, 0x24};
    ASSERT_TRUE(port.Write(reply, sizeof reply));
    pollfd arrived{first, POLLIN, 0};
    // Waits until the bytes are in the far end's input. Closing earlier could leave nothing unread
    // to drop.
    ASSERT_EQ(poll(&arrived, 1, 1000), 1) << "the reply did not reach the far end";
    close(first);
    EXPECT_FALSE(port.TakeFarEndEvents().closed) << "one program still has the line";
    close(second);
    EXPECT_TRUE(port.TakeFarEndEvents().closed);
    // Returns the number of bytes thrown away, here the whole 6-byte reply.
    EXPECT_EQ(port.DropUnread(), sizeof reply);
    const int next = OpenFarEnd(linkPath_);
    pollfd waiting{next, POLLIN, 0};
    // A result of 0 is a timeout: nothing became readable within 50 ms.
    EXPECT_EQ(poll(&waiting, 1, 50), 0) << "the next program found the old bytes";
    close(next);
}

// Openings and closings of the line between two looks, and what the look
// reports: only the last opener's closing closes the line, whoever else
// comes and goes meanwhile.
struct FarEndStep {
    enum Kind { kOpen, kClose, kDropUnread, kLook } kind;
    // A letter stands for one open descriptor at a time and may be used again after its closing.
    char who;  // kOpen, kClose: which program
    bool opened;
    bool closed;  // kLook: what it reports
};

FarEndStep Open(char who) {
    return {FarEndStep::kOpen, who, false, false};
}
FarEndStep Close(char who) {
    return {FarEndStep::kClose, who, false, false};
}
// Looks have no program, so who is 0; the flags are what the port must report at this point of the
// script.
FarEndStep Look(bool opened, bool closed) {
    return {FarEndStep::kLook, 0, opened, closed};
}
const FarEndStep kDropUnread = {FarEndStep::kDropUnread, 0, false, false};

// A script that runs from top to bottom on one port; what a look reports depends on the steps
// before it.
struct FarEndCase {
    const char* name;
    std::vector<FarEndStep> steps;
};

// PtyPortTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FarEndEventsTest : public PtyPortTest, public ::testing::WithParamInterface<FarEndCase> {};

TEST_P(FarEndEventsTest, ReportsWhatTheOpenersDid) {
    CPtyPort port(linkPath_);
    std::map<char, int> programs;
    int look = 0;
    for (const FarEndStep& step : GetParam().steps) {
        switch (step.kind) {
            case FarEndStep::kOpen:
                programs[step.who] = OpenFarEnd(linkPath_);
                break;
            case FarEndStep::kClose:
                // A script must have opened the letter before: for an unknown one the map would
                // make an entry of 0, and descriptor 0 would be closed.
                close(programs[step.who]);
                programs.erase(step.who);
                break;
            case FarEndStep::kDropUnread:
                // The count does not matter here. The step is there to show that the port's own
                // work on the line is not reported as a program coming or going.
                port.DropUnread();
                break;
            case FarEndStep::kLook: {
                const CPtyPort::FarEnd seen = port.TakeFarEndEvents();
                // Numbers the looks from 1, so that a failure message points to the step in the
                // script.
                ++look;
                EXPECT_EQ(seen.opened, step.opened) << "look " << look;
                EXPECT_EQ(seen.closed, step.closed) << "look " << look;
                break;
            }
        }
    }
    // Closes what the script left open, while the port still exists.
    for (const auto& [who, fd] : programs) close(fd);
}

// Compare two cases: in ClientClosesAndOpensAgainBetweenLooks the line is empty for a moment, so
// the next look reports both a closing and an opening. In ClientLeavesWhileAListerStays the client
// does the same while l holds the line, so the look reports neither, and closed comes with the
// last c.
INSTANTIATE_TEST_SUITE_P(
    Cases, FarEndEventsTest,
    ::testing::Values(
        FarEndCase{"SecondOpenerComesAndGoes",
                   {Open('c'), Look(true, false), Open('l'), Close('l'), Look(false, false)}},
        FarEndCase{"OneListerLeavesAsTheNextArrives",
                   {Open('c'), Look(true, false), Open('l'), Look(false, false), Close('l'),
                    Open('m'), Look(false, false), Close('m'), Look(false, false)}},
        FarEndCase{"ClientLeavesWhileAListerStays",
                   {Open('c'), Look(true, false), Open('l'), Look(false, false), Close('c'),
                    Open('c'), Close('l'), Look(false, false), Close('c'), Look(false, true)}},
        // Two openings before a look are one event: the count runs low once,
        // and is set right by the next look rather than taking a lister's
        // coming and going for a closed line ever after.
        FarEndCase{"MergedOpeningsAreSetRight",
                   {Open('c'), Open('l'), Look(true, false), Close('l'), Look(false, false),
                    Open('l'), Close('l'), Look(false, false), Close('c'), Look(false, true)}},
        FarEndCase{"ClientClosesAndOpensAgainBetweenLooks",
                   {Open('c'), Look(true, false), Close('c'), Open('c'), Look(true, true)}},
        FarEndCase{"LastCloseThenANewProgram",
                   {Open('c'), Look(true, false), Close('c'), Look(false, true), Open('d'),
                    Look(true, false)}},
        FarEndCase{
            "OwnDropIsNoOpener",
            {Open('c'), Look(true, false), kDropUnread, Look(false, false), Close('c'), Open('c'),
             Look(true, true), kDropUnread, Open('l'), Close('l'), Look(false, false)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtyPortTest, CarriesRawBytesBothWays) {
    CPtyPort port(linkPath_);
    int farEnd = OpenFarEnd(linkPath_);
    // Bytes a cooked terminal would alter: CR, NL, ^C, ^D, 0xFF, 0x00.
    const uint8_t sent[] = {0xA5, 0x0D, 0x0A, 0x03, 0x04, 0xFF, 0x00, 0x5A};
    ASSERT_EQ(write(farEnd, sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
    uint8_t received[32] = {};
    size_t total = 0;
    // A read may return part of the bytes, so the loop gathers them until the count is reached. A
    // timeout returns 0 and ends the test.
    while (total < sizeof sent) {
        size_t count =
            port.Read(received + total, sizeof received - total, std::chrono::seconds(1));
        ASSERT_GT(count, 0u);
        total += count;
    }
    // Strings built from ranges keep the 0x00 byte, which would cut off a C string.
    EXPECT_EQ(std::string(sent, sent + sizeof sent), std::string(received, received + total));

    ASSERT_TRUE(port.Write(sent, sizeof sent));
    uint8_t back[32] = {};
    total = 0;
    while (total < sizeof sent) {
        ssize_t count = read(farEnd, back + total, sizeof back - total);
        ASSERT_GT(count, 0);
        total += static_cast<size_t>(count);
    }
    EXPECT_EQ(std::string(sent, sent + sizeof sent), std::string(back, back + total));
    close(farEnd);
}

TEST_F(PtyPortTest, ReadGivesNothingWhenLineIsQuiet) {
    CPtyPort port(linkPath_);
    uint8_t buffer[4];
    // A quiet line is not an error: the call returns 0 once its time is up.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, std::chrono::milliseconds(20)), 0u);
}

TEST_F(PtyPortTest, WriteGivesUpWhenTheFarEndDoesNotRead) {
    CPtyPort port(linkPath_);
    int farEnd = OpenFarEnd(linkPath_);
    // Far more than the line buffers: a blocking write would never return.
    const std::vector<uint8_t> chunk(4096, 0x5A);
    bool written = true;
    // Stops at the first refused write; the bound of 1024 chunks, 4 MiB in all, ends the loop if
    // none is refused.
    for (int i = 0; i < 1024 && written; ++i) written = port.Write(chunk.data(), chunk.size());
    EXPECT_FALSE(written);
    // The line still carries what the far end reads afterwards.
    uint8_t byte = 0;
    EXPECT_EQ(read(farEnd, &byte, 1), 1);
    EXPECT_EQ(byte, 0x5A);
    close(farEnd);
}

TEST_F(PtyPortTest, ReportsBaudRateSetByFarEnd) {
    CPtyPort port(linkPath_);
    int farEnd = OpenFarEnd(linkPath_);
    struct Case {
        speed_t speed;
        long baud;
    };
    // The B constants are codes and need not equal the rate, so the port has to translate them.
    for (Case c : {Case{B9600, 9600}, Case{B115200, 115200}, Case{B1200, 1200}}) {
        termios settings{};
        // Reads the current settings first, so that just the speed changes.
        ASSERT_EQ(tcgetattr(farEnd, &settings), 0);
        cfsetispeed(&settings, c.speed);
        cfsetospeed(&settings, c.speed);
        // TCSANOW applies the speed at once, so the port can be asked on the next line.
        ASSERT_EQ(tcsetattr(farEnd, TCSANOW, &settings), 0);
        EXPECT_EQ(port.BaudRate(), c.baud);
    }
    close(farEnd);
}

TEST_F(PtyPortTest, HangUpCutsTheFarEndOffAndReopenServesANewOne) {
    CPtyPort port(linkPath_);
    int oldFarEnd = OpenFarEnd(linkPath_);
    port.HangUp();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(IsSymlink(linkPath_)) << "a line that is down has no name";
    uint8_t byte = 0x42;
    // On a line that is down a write reports failure instead of throwing.
    EXPECT_FALSE(port.Write(&byte, 1));
    pollfd waiting{oldFarEnd, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 1000), 1);
    // poll reports POLLHUP even though just POLLIN was asked for.
    EXPECT_TRUE(waiting.revents & POLLHUP) << "the far end was not hung up";

    port.Reopen();
    EXPECT_TRUE(port.IsOpen());
    char target[256] = {};
    ASSERT_GT(readlink(linkPath_.c_str(), target, sizeof target - 1), 0);
    // Asks for the slave path again after Reopen, since the new line may have another device than
    // the old one.
    EXPECT_EQ(std::string(target), port.SlavePath());
    int newFarEnd = OpenFarEnd(linkPath_);
    ASSERT_EQ(write(newFarEnd, &byte, 1), 1);
    uint8_t received = 0;
    EXPECT_EQ(port.Read(&received, 1, std::chrono::seconds(1)), 1u);
    EXPECT_EQ(received, 0x42);
    // The old descriptor stays dead: what goes out reaches only the new one.
    ASSERT_TRUE(port.Write(&byte, 1));
    // A descriptor that was hung up gives end of file or an error, so 0 and -1 both pass.
    EXPECT_LE(read(oldFarEnd, &received, 1), 0);
    EXPECT_EQ(read(newFarEnd, &received, 1), 1);
    close(oldFarEnd);
    close(newFarEnd);
}

TEST_F(PtyPortTest, HungUpLineOnlyPassesTimeWhenRead) {
    CPtyPort port(linkPath_);
    port.HangUp();
    port.HangUp();  // twice is harmless
    uint8_t buffer[4];
    const auto start = std::chrono::steady_clock::now();
    // The call waits out its timeout even without a line, so a loop around it does not spin while
    // the line is down.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, std::chrono::milliseconds(50)), 0u);
    // Asks for 40 ms of the 50, to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    // A line that is down has no rate; 0 is also the value that WireTimeUs takes as no pacing.
    EXPECT_EQ(port.BaudRate(), 0);
}

// Run as root and as an unprivileged user: root may open a terminal in
// exclusive use, so only the second sees a line that nobody else can open.
TEST_F(PtyPortTest, AProgramKilledWithTheLineInExclusiveUseLeavesItOpenable) {
    CPtyPort port(linkPath_);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(linkPath_.c_str(), O_RDWR | O_NOCTTY);
        const char done = fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? 'y' : 'n';
        if (write(ready[1], &done, 1) != 1) _exit(1);
        pause();  // until killed: the mode is never undone
        _exit(0);
    }
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(done, 'y');
    // The port looks at the far end as its owner does, between reads.
    auto lookUntil = [&port](bool CLinePort::FarEnd::*event) {
        for (int look = 0; look < 200; ++look) {
            uint8_t buffer[16];
            port.Read(buffer, sizeof buffer, std::chrono::milliseconds(10));
            if (port.TakeFarEndEvents().*event) return true;
        }
        return false;
    };
    ASSERT_TRUE(lookUntil(&CLinePort::FarEnd::opened));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(lookUntil(&CLinePort::FarEnd::closed)) << "the killed program's closing";

    const int fd = open(linkPath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << "refused: " << std::strerror(errno);
    int exclusive = -1;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the line is still in exclusive use";
    close(fd);
}

}  // namespace
}  // namespace torviq_sim
