// A port that fails while open, on the fake platform's virtual clock: every
// way the line can die keeps the call at its time-out, asleep rather than
// polling; the next call opens the port once more at the rate it had; while
// it is missing each call waits out its time-out; TORVIQ_InitDevice opens it
// afresh with its own settings and says whether it is open; a healthy line
// is never reopened.
#include <string>
#include <vector>

#include "win32_line_support.h"

using ::testing::IsEmpty;

namespace protocol_test {
namespace {

constexpr int kTimeoutMs = 100;
// GetDeviceDI: a 6-byte request, an 8-byte reply.
constexpr int kRequestLength = 6;
const Bytes kDiReply = ValidReply(8, 0x21);

int GetDI(TORVIQ_HANDLE device) {
    LineStates states = {};
    return TORVIQ_GetDeviceDI(device, 1, states);
}

// Virtual microseconds at which a call that sent its request at the mark
// reaches its time-out.
constexpr std::int64_t kDeadline = LineMicros(kRequestLength) + Ms(kTimeoutMs);

class FailedPortTest : public Win32LineTest {
protected:
    std::string PortName() const { return fake::ComDeviceName(kPort); }
    int CallsSinceMarkTo(const std::string& function) const {
        int count = 0;
        for (const fake::Call& call : CallsSinceMark()) count += call.name == function ? 1 : 0;
        return count;
    }
};

struct DeathCase {
    const char* name;
    void (*kill)(const std::string& portName);
    // Reads the call makes before it knows: none on a line whose write
    // failed (under Wine a read of a dead line spins until its time-out).
    int reads;
};

class DeadLineTest : public FailedPortTest, public ::testing::WithParamInterface<DeathCase> {};

TEST_P(DeadLineTest, CallWaitsOutItsTimeOutAsleepAndTheNextOneReopensOnce) {
    Open(kTimeoutMs);
    GetParam().kill(PortName());

    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);

    EXPECT_EQ(MicrosSinceMark(), kDeadline);
    // Asleep or in one read: neither the queue nor a read is looked at
    // again and again.
    EXPECT_LE(CallsSinceMarkTo("ClearCommError"), 1);
    EXPECT_EQ(CallsSinceMarkTo("ReadFile"), GetParam().reads);
    if (GetParam().reads == 0) {
        EXPECT_GE(CallsSinceMarkTo("Sleep"), 1);
    }
    EXPECT_EQ(CallsSinceMarkTo("CreateFileA"), 0);  // the failure is not known before

    // The port is gone for good: the next call opens it once more, and
    // finds it missing or dead again; either way it waits its time-out.
    Mark();
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
    EXPECT_GE(MicrosSinceMark(), Ms(kTimeoutMs));
    EXPECT_LE(MicrosSinceMark(), kDeadline);
    EXPECT_EQ(CallsSinceMarkTo("CreateFileA"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DeadLineTest,
    ::testing::Values(
        // Under Wine a pty whose far end closed: ClearCommError and writes
        // fail at once, reads return nothing at their time-out.
        DeathCase{"Unplugged", [](const std::string& name) { fake::Unplug(name); }, 0},
        // The read waits its time; only counting the queue then fails.
        DeathCase{"QueueCountFails",
                  [](const std::string&) {
                      fake::FailCall("ClearCommError", fake::kEveryCall, fake::kErrorNotReady);
                  },
                  1},
        DeathCase{"ReadFailsAtOnce",
                  [](const std::string&) {
                      fake::FailCall("ReadFile", fake::kEveryCall, fake::kErrorGenFailure);
                  },
                  1},
        DeathCase{"TimeoutsRefused",
                  [](const std::string&) {
                      fake::FailCall("SetCommTimeouts", fake::kEveryCall, fake::kErrorGenFailure);
                  },
                  0}),
    CaseName());

// Bytes the queue count reported can be gone by the time they are read: a
// terminal drops its input as it hangs up. The call still waits out its
// time-out, first byte or rest alike.
struct LostBytesCase {
    const char* name;
    std::size_t queuedBefore;  // of the reply, already in when the wait begins
    int failingRead;           // counted from the call's first read
    std::vector<fake::ReadEnd> readEnds;
};

class LostQueuedBytesTest : public FailedPortTest,
                            public ::testing::WithParamInterface<LostBytesCase> {};

TEST_P(LostQueuedBytesTest, CallStillWaitsOutItsTimeOut) {
    Open(kTimeoutMs);
    const std::size_t before = GetParam().queuedBefore;
    // In the queue as the request goes out, before anything is read.
    std::vector<Piece> pieces = {{-LineMicros(kRequestLength), Head(kDiReply, before)}};
    if (before < kDiReply.size()) pieces.push_back({Ms(1), Tail(kDiReply, before)});
    Answer(kRequestLength, pieces);
    // The read that takes the queued bytes fails: the line went meanwhile.
    fake::FailCall("ReadFile", fake::CountCalls("ReadFile") + GetParam().failingRead,
                   fake::kErrorGenFailure);
    port->nextReadEnds.assign(GetParam().readEnds.begin(), GetParam().readEnds.end());

    EXPECT_NE(GetDI(device), RESULT_OK);

    EXPECT_GE(MicrosSinceMark(), kDeadline);
    EXPECT_LE(MicrosSinceMark(), kDeadline + Ms(10));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, LostQueuedBytesTest,
    ::testing::Values(LostBytesCase{"FirstBytes", 8, 1, {}},
                      // The first read ends with the bytes queued.
                      LostBytesCase{"RestOfTheReply", 3, 2, {fake::ReadEnd::OnFirstBytes}}),
    CaseName());

TEST_F(FailedPortTest, WhileThePortIsMissingEveryCallWaitsItsTimeOut) {
    Open(kTimeoutMs);
    fake::Unplug(PortName());
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);

    for (int call = 0; call < 3; ++call) {
        Mark();
        EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
        // Nothing goes out: the time-out counts from the call.
        EXPECT_EQ(MicrosSinceMark(), Ms(kTimeoutMs));
        EXPECT_EQ(CallsSinceMarkTo("CreateFileA"), 1) << "one opening per call, no more";
        EXPECT_THAT(Sent(), IsEmpty());
    }
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

TEST_F(FailedPortTest, PluggedBackTheNextCallWorksOnThePortOpenedAgain) {
    Open(kTimeoutMs);
    fake::Unplug(PortName());
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);  // still missing

    fake::PlugIn(PortName());
    Mark();
    AnswerRequest(kRequestLength, kDiReply);
    EXPECT_EQ(GetDI(device), RESULT_OK);

    EXPECT_EQ(CallsSinceMarkTo("CreateFileA"), 1);
    EXPECT_EQ(port->OpenHandles(), 1);
    EXPECT_EQ(fake::OpenHandleCount(), 1);  // the port, no more
    // At the rate the port had, with the reply time-out it had.
    ASSERT_FALSE(port->dcbsSet.empty());
    EXPECT_EQ(port->dcbsSet.back().BaudRate, static_cast<DWORD>(kLineRate));
    Mark();
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(kTimeoutMs));
}

TEST_F(FailedPortTest, ReopenedByACallAtTheRateTheLineHadNotTheLastOneGiven) {
    Open(kTimeoutMs);
    // A repeated InitDevice keeps the line's rate and takes the time-out.
    ASSERT_EQ(TORVIQ_InitDevice(device, 19200, 0, kTimeoutMs), 1);
    fake::Unplug(PortName());
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
    fake::PlugIn(PortName());

    AnswerRequest(kRequestLength, kDiReply);
    EXPECT_EQ(GetDI(device), RESULT_OK);
    EXPECT_EQ(port->dcbsSet.back().BaudRate, static_cast<DWORD>(kLineRate));
}

TEST_F(FailedPortTest, InitDeviceOpensAFailedPortAfreshAndSaysWhetherItIsOpen) {
    Open(kTimeoutMs);
    fake::Unplug(PortName());
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);

    // Missing: 0 and nothing held; the settings given are taken, so the
    // calls wait out the new time-out.
    EXPECT_EQ(TORVIQ_InitDevice(device, 19200, 0, 300), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    Mark();
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
    EXPECT_EQ(MicrosSinceMark(), Ms(300));

    // Back: 1, at the rate given, with the time-out given.
    fake::PlugIn(PortName());
    Mark();
    EXPECT_EQ(TORVIQ_InitDevice(device, 19200, 0, 300), 1);
    EXPECT_EQ(CallsSinceMarkTo("CreateFileA"), 1);
    EXPECT_EQ(port->dcbsSet.back().BaudRate, 19200u);
    EXPECT_EQ(fake::OpenHandleCount(), 1);
    AnswerRequest(kRequestLength, kDiReply);
    EXPECT_EQ(GetDI(device), RESULT_OK);
    Mark();
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
    EXPECT_GE(MicrosSinceMark(), Ms(300));
    EXPECT_EQ(CallsSinceMarkTo("CreateFileA"), 0);
}

// A port missing when the device is first initialised is one that failed:
// each call waits out the time-out given, asleep, after one opening; the
// first call after the port appears opens it with the settings given.
TEST_F(FailedPortTest, MissingAtTheFirstInitIsAPortThatFailed) {
    fake::Unplug(PortName());
    device = TORVIQ_CreateDevice(kPort);
    EXPECT_EQ(TORVIQ_InitDevice(device, 19200, 0, kTimeoutMs), 0);
    for (int i = 0; i < 2; ++i) {
        Mark();
        EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
        EXPECT_EQ(MicrosSinceMark(), Ms(kTimeoutMs));
        EXPECT_EQ(CallsSinceMarkTo("CreateFileA"), 1);
        EXPECT_EQ(CallsSinceMarkTo("Sleep"), 1);
        EXPECT_EQ(CallsSinceMarkTo("WriteFile"), 0);
    }
    EXPECT_EQ(fake::OpenHandleCount(), 0);

    fake::PlugIn(PortName());
    Mark();
    AnswerRequest(kRequestLength, kDiReply);
    EXPECT_EQ(GetDI(device), RESULT_OK);
    EXPECT_EQ(CallsSinceMarkTo("CreateFileA"), 1);
    EXPECT_EQ(port->dcbsSet.back().BaudRate, 19200u);
    Mark();
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
    EXPECT_GE(MicrosSinceMark(), Ms(kTimeoutMs));  // its request's time at 19200 on top
    EXPECT_LE(MicrosSinceMark(), Ms(kTimeoutMs) + Ms(5));
}

// Silence, a cut reply and a broken one are no failure of the port.
TEST_F(FailedPortTest, HealthyLineIsNeverOpenedAgain) {
    Open(kTimeoutMs);
    EXPECT_EQ(GetDI(device), RESULT_NO_REPLY);
    AnswerRequest(kRequestLength, Head(kDiReply, 3));
    EXPECT_EQ(GetDI(device), RESULT_FAILED);
    AnswerRequest(kRequestLength, Bytes(8, 0xFF));
    EXPECT_EQ(GetDI(device), RESULT_FAILED);
    AnswerRequest(kRequestLength, kDiReply);
    EXPECT_EQ(GetDI(device), RESULT_OK);
    EXPECT_EQ(TORVIQ_InitDevice(device, 19200, 0, kTimeoutMs), 1);

    EXPECT_EQ(CallsSinceMarkTo("CreateFileA"), 0);
    EXPECT_EQ(CallsSinceMarkTo("CloseHandle"), 0);
}

}  // namespace
}  // namespace protocol_test
