// The POSIX serial link on its own, through the link interface, on
// pseudo-terminals the test owns and plays the module end of: opening at a
// rate and refusing others, one write per frame and when it has left the
// line, counting and dropping input, the one waiting read and its deadline,
// a line that hangs up, a closed link, a forked child's copy, and the trace
// of the link's own events in the sink it is handed. Timings are generous
// bounds that only catch a wait that does not end or ends too early.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/clock.h"
#include "link/serial_link.h"
#include "link/wire_time.h"
#include "millis_since.h"
#include "pty_line.h"
#include "trace/trace_sink.h"

namespace linux_tests {
namespace {

// Drives a CLink from the host side while the test writes and reads the master side of a
// pseudo-terminal. The fixture builds the line first and then a link on its slave path, still
// closed, so a test decides when to open it. Bytes written at the module end reach the link's
// input queue with a delay, which is why tests that count bytes first wait with AwaitQueued. Read
// deadlines are absolute ClockMicros times in microseconds, whereas elapsed times are checked in
// milliseconds with MillisSince. The later tests hang the line up, fork the process and collect
// the link's trace in a file.
constexpr int kPort = 12;
constexpr std::uint32_t kRate = 9600;
constexpr std::int64_t kMicrosPerMs = 1000;
const std::vector<std::uint8_t> kRequest = {0xA5, 0x03, 0x06, 0x21, 0xF3, 0x24};

using Clock = std::chrono::steady_clock;

// What the module end has received, waiting up to a second for `count`.
std::vector<std::uint8_t> ReadAtModuleEnd(const PtyLine& line, std::size_t count) {
    // Polls in slices of 50 ms so that the one-second limit is looked at even on a silent line.
    // One read may take up to 64 bytes, so the result can be longer than `count`; comparing it
    // with the whole frame then also shows surplus bytes that came along.
    std::vector<std::uint8_t> got;
    const auto start = Clock::now();
    while (got.size() < count && MillisSince(start) < 1000) {
        pollfd entry{line.masterFd(), POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        std::uint8_t buffer[64];
        const ssize_t n = read(line.masterFd(), buffer, sizeof buffer);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

void WriteAtModuleEnd(const PtyLine& line, const std::vector<std::uint8_t>& bytes) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
    // and its own checks fail too.
    ASSERT_EQ(write(line.masterFd(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
}

// Until the link counts `count` queued bytes (a pty delivers them a little
// later than the write).
void AwaitQueued(CLink& link, int count) {
    // The loop ends at `count` or more, but the final check wants exactly `count`: a sixth byte
    // where five were written fails here.
    const auto start = Clock::now();
    while (link.BytesWaiting() < count && MillisSince(start) < 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(link.BytesWaiting(), count);
}

class PosixSerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        line = std::make_unique<PtyLine>(kPort);
        link = CreateSerialLink(line->slavePath().c_str());
        ASSERT_NE(link, nullptr);
    }
    // The link goes before the line, so it closes its port while the pseudo-terminal still exists.
    void TearDown() override {
        link.reset();
        line.reset();
    }
    void Open() { ASSERT_EQ(link->OpenPort(kRate), 1); }

    std::unique_ptr<PtyLine> line;
    std::unique_ptr<CLink> link;
};

// ---- Opening and closing ------------------------------------------------

TEST_F(PosixSerialLinkTest, OpensAtTheRateAndKeepsItWhileOpen) {
    EXPECT_EQ(link->LineRate(), 0u);
    ASSERT_EQ(link->OpenPort(19200), 1);
    EXPECT_EQ(link->LineRate(), 19200u);
    EXPECT_EQ(link->OpenPort(9600), 1) << "an open link stays as it is";
    EXPECT_EQ(link->LineRate(), 19200u);
    // Terminal settings belong to the terminal and not to a descriptor, so the test's own slave
    // descriptor shows what the link has set.
    termios settings{};
    ASSERT_EQ(tcgetattr(line->slaveFd(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B19200));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // Frames are binary. With the usual control characters, ISIG would swallow an incoming 0x03 as
    // an interrupt and ICANON would take 0x04 as end of file, and both bytes occur in the input of
    // the tests below.
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_TRUE(link->IsOwnedHere());
    EXPECT_FALSE(link->PortFailed());
}

TEST_F(PosixSerialLinkTest, ClosesOnceAndOpensAgain) {
    Open();
    EXPECT_EQ(link->ClosePort(), 1);
    EXPECT_EQ(link->ClosePort(), 1);
    EXPECT_EQ(link->OpenPort(kRate), 1);
}

TEST_F(PosixSerialLinkTest, RefusedRateOpensNothing) {
    // 9601 is one off a supported rate: a rate must match exactly and is not rounded to the
    // nearest.
    for (std::uint32_t rate : {0u, 12345u, 9601u}) {
        EXPECT_EQ(link->OpenPort(rate), 0) << rate;
        EXPECT_EQ(link->LineRate(), 0u) << rate;
    }
    EXPECT_EQ(link->OpenPort(kRate), 1) << "a refused opening kept nothing";
}

TEST(PosixSerialLinkPath, ThatIsNoTerminalOrNoneDoesNotOpen) {
    // /dev/null can be opened but is no terminal, so a successful open() is not enough. A bad path
    // shows only in OpenPort; creating the link still succeeds.
    for (const char* path : {"", "/dev/null", "/nonexistent/tty"}) {
        const std::unique_ptr<CLink> link = CreateSerialLink(path);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->OpenPort(kRate), 0) << path;
    }
}

TEST_F(PosixSerialLinkTest, ClosedLinkMovesNothing) {
    std::uint8_t buffer[4] = {};
    const auto start = Clock::now();
    EXPECT_EQ(link->SendBytes(kRequest.data(), 6), 0);
    EXPECT_EQ(link->BytesWaiting(), 0);
    // The deadline lies 500 ms ahead and the bound below is 400 ms, so a closed link that slept
    // until its deadline would be caught.
    EXPECT_EQ(link->ReadBy(buffer, 4, ClockMicros() + 500 * kMicrosPerMs), 0);
    EXPECT_LT(MillisSince(start), 400) << "a closed link does not wait";
    EXPECT_EQ(link->ClosePort(), 1);
}

// ---- Sending --------------------------------------------------------------

TEST_F(PosixSerialLinkTest, SendsTheWholeFrameAndSaysWhenItHasLeftTheLine) {
    Open();
    // Taken before the write, so it is a lower bound for its start. A pseudo-terminal passes bytes
    // on without regard to the baud rate, so the wire time has to come from the link's own
    // reckoning.
    const std::int64_t before = ClockMicros();
    EXPECT_EQ(link->SendBytes(kRequest.data(), static_cast<int>(kRequest.size())), 6);
    EXPECT_EQ(ReadAtModuleEnd(*line, kRequest.size()), kRequest);
    // Not before its wire time after the write began.
    EXPECT_GE(link->RequestLeftMicros(), before + WireMicros(6, kRate));
    EXPECT_EQ(link->SendBytes(kRequest.data(), 0), 0);
}

// ---- Counting, dropping, reading ---------------------------------------

TEST_F(PosixSerialLinkTest, CountsQueuedBytesWithoutTakingAnyAndDropsThem) {
    Open();
    WriteAtModuleEnd(*line, {1, 2, 3, 4, 5});
    AwaitQueued(*link, 5);
    // Asked again after AwaitQueued has counted: still five, so counting took nothing.
    EXPECT_EQ(link->BytesWaiting(), 5);
    link->DiscardInput();
    EXPECT_EQ(link->BytesWaiting(), 0);
}

TEST_F(PosixSerialLinkTest, ReadTakesWhatIsQueuedAtOnceUpToItsCount) {
    Open();
    WriteAtModuleEnd(*line, {1, 2, 3, 4, 5});
    AwaitQueued(*link, 5);
    std::uint8_t buffer[8] = {};
    const auto start = Clock::now();
    // Three of the five queued bytes are asked for, with two seconds allowed: the call returns
    // early with 1, 2, 3 and leaves two for the next read.
    EXPECT_EQ(link->ReadBy(buffer, 3, ClockMicros() + 2000 * kMicrosPerMs), 3);
    EXPECT_LT(MillisSince(start), 1000);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 3), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(link->BytesWaiting(), 2);
    // A deadline already passed takes what is queued, at once.
    EXPECT_EQ(link->ReadBy(buffer, 8, ClockMicros() - 1), 2);
}

TEST_F(PosixSerialLinkTest, ReadEndsWhenItsBytesAreInNotAtTheDeadline) {
    Open();
    // Two bytes come after about 50 ms and four more after about 100 ms, so the read has to go on
    // past the first piece. The lower bound of 90 ms leaves some room because the thread starts
    // before the clock is read.
    std::thread module([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        WriteAtModuleEnd(*line, {0x5A, 0x01});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        WriteAtModuleEnd(*line, {0x06, 0x00, 0x84, 0x24});
    });
    std::uint8_t buffer[6] = {};
    const auto start = Clock::now();
    EXPECT_EQ(link->ReadBy(buffer, 6, ClockMicros() + 5000 * kMicrosPerMs), 6);
    const long took = MillisSince(start);
    // Joined before any check: leaving the test with the thread still joinable would end the whole
    // program.
    module.join();
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 3000);
    EXPECT_EQ(buffer[5], 0x24);
}

TEST_F(PosixSerialLinkTest, ShortReadReturnsAtItsDeadlineWithWhatCame) {
    Open();
    WriteAtModuleEnd(*line, {0x5A, 0x01, 0x06});
    std::uint8_t buffer[6] = {};
    // Half of the six bytes arrive, so only the deadline can end the read. It is compared on the
    // same clock the link is given, with no rounding to milliseconds.
    const std::int64_t deadline = ClockMicros() + 300 * kMicrosPerMs;
    EXPECT_EQ(link->ReadBy(buffer, 6, deadline), 3);
    EXPECT_GE(ClockMicros(), deadline);
    EXPECT_LT(ClockMicros(), deadline + 2000 * kMicrosPerMs);
    EXPECT_FALSE(link->PortFailed()) << "a short reply is no failure of the line";
}

// ---- A line that goes ----------------------------------------------------

TEST_F(PosixSerialLinkTest, HungUpLineIsMarkedFailedAndReadsWaitOutTheirDeadline) {
    Open();
    line->HangUp();
    std::uint8_t buffer[6] = {};
    const std::int64_t deadline = ClockMicros() + 200 * kMicrosPerMs;
    EXPECT_EQ(link->ReadBy(buffer, 6, deadline), 0);
    EXPECT_TRUE(link->PortFailed());
    EXPECT_GE(ClockMicros(), deadline) << "asleep until the deadline, as on a silent line";

    // A second read, on a link already marked as failed, gets a fresh deadline and must sleep
    // through that one as well. Returning at once would let a caller that retries spin.
    const std::int64_t next = ClockMicros() + 200 * kMicrosPerMs;
    EXPECT_EQ(link->ReadBy(buffer, 6, next), 0);
    EXPECT_GE(ClockMicros(), next);
    // Closing keeps the mark; only a new opening can clear it.
    link->ClosePort();
    EXPECT_TRUE(link->PortFailed());
}

// ---- A forked child -------------------------------------------------------

TEST_F(PosixSerialLinkTest, ForkedChildsCopyMovesNoBytes) {
    Open();
    WriteAtModuleEnd(*line, {1, 2, 3});
    AwaitQueued(*link, 3);
    // Parent and child share the same terminal queue after the fork, so a read in the child would
    // take bytes meant for the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::uint8_t buffer[3] = {};
        // The child's gtest results would stay in its own copy of memory, so it reports through
        // its exit status. _exit also skips the fixture's teardown and the rest of the test run in
        // the child.
        const bool ok = !link->IsOwnedHere() && link->OpenPort(kRate) == 0 &&
                        link->SendBytes(kRequest.data(), 6) == 0 && link->BytesWaiting() == 0 &&
                        link->ReadBy(buffer, 3, ClockMicros()) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(link->IsOwnedHere());
    EXPECT_EQ(link->BytesWaiting(), 3) << "the parent's input stays";
}

// ---- The link's own trace -------------------------------------------------

std::string FileText(const std::string& path) {
    // A file that cannot be opened gives an empty text, and the searches in it then fail.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(PosixSerialLinkTest, TracesItsOpeningClosingAndTheLineGoneToTheSinkItIsHanded) {
    const std::string path =
        ::testing::TempDir() + "torviq_link_trace_" + std::to_string(getpid()) + ".log";
    std::remove(path.c_str());
    // Set only around Start, so the sink has to pick up its path there and later tests in this
    // process do not see the variable.
    setenv("TORVIQ_TRACE", path.c_str(), 1);
    CTraceSink sink;
    sink.Start(kPort, line->slavePath().c_str());
    unsetenv("TORVIQ_TRACE");
    link->TraceTo(&sink);

    Open();
    link->ClosePort();
    Open();
    line->HangUp();
    std::uint8_t buffer[1] = {};
    // Lets the link meet the hang-up while the sink is still attached, which yields the "port
    // gone" line.
    link->ReadBy(buffer, 1, ClockMicros() + 50 * kMicrosPerMs);
    // The sink is local and is destroyed before TearDown resets the link, so it must be detached
    // here or the link would keep a dangling pointer.
    link->TraceTo(nullptr);
    link->ClosePort();  // traced nowhere

    // Read while the sink still exists, so its lines must reach the file without waiting for its
    // destruction.
    const std::string text = FileText(path);
    const std::string port = "COM" + std::to_string(kPort) + " " + line->slavePath();
    EXPECT_NE(text.find(port + " | open " + line->slavePath() + " at 9600 baud | opened\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(port + " | close | closed\n"), std::string::npos) << text;
    EXPECT_NE(text.find(port + " | port gone | "), std::string::npos) << text;
    // The port was closed twice but only the first closing had a sink. "| close | closed" counts
    // once, since its first part has a space where the search text has a "d".
    std::size_t closings = 0;
    for (std::size_t at = text.find("| closed"); at != std::string::npos;
         at = text.find("| closed", at + 1))
        ++closings;
    EXPECT_EQ(closings, 1u);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace linux_tests
