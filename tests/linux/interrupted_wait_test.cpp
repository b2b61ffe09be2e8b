// Waits interrupted by signals, with the test playing the module on a
// pseudo-terminal and an interval timer (setitimer) interrupting the
// caller's thread: a handler that runs past the deadline while the reply
// arrives does not cost the reply, and a periodic signal does not make a
// call wait longer than its time-out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>

#include "frame.h"
#include "millis_since.h"
#include "scripted_module.h"
#include "torviq_dll.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace linux_tests {
namespace {

constexpr int kPort = 13;
constexpr int kTimeoutMs = 100;
constexpr std::uint8_t kAddress = 0x03;

std::atomic<long> handlerRunMs{0};
std::atomic<int> handlerRuns{0};

std::int64_t MonotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Busy for handlerRunMs: a handler that does real work, as a program's
// own timer handler may.
void OnAlarm(int) {
    handlerRuns.fetch_add(1);
    const std::int64_t until = MonotonicMs() + handlerRunMs.load();
    while (MonotonicMs() < until) {
    }
}

// SIGALRM to OnAlarm, without SA_RESTART, first after firstMs and then
// every intervalMs (0: once); undone at the end of the scope.
class AlarmTimer {
public:
    AlarmTimer(long firstMs, long intervalMs, long runMs) {
        handlerRunMs = runMs;
        handlerRuns = 0;
        struct sigaction action {};
        action.sa_handler = OnAlarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous_);
        itimerval timer{};
        timer.it_value.tv_sec = firstMs / 1000;
        timer.it_value.tv_usec = (firstMs % 1000) * 1000;
        timer.it_interval.tv_sec = intervalMs / 1000;
        timer.it_interval.tv_usec = (intervalMs % 1000) * 1000;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~AlarmTimer() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        // A signal raised just before the timer stopped may still be
        // pending (valgrind delivers late); ignoring it discards it, where
        // the default action would end the test program.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGALRM, &ignore, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    AlarmTimer(const AlarmTimer&) = delete;
    AlarmTimer& operator=(const AlarmTimer&) = delete;

private:
    struct sigaction previous_;
};

Bytes DigitalInputRequest() {
    Bytes request{torviq_sim::kRequestHead, kAddress, 6, torviq_sim::kGetDI};
    request.push_back(torviq_sim::Checksum(request.data(), request.size()));
    request.push_back(torviq_sim::kTail);
    return request;
}

// Inputs 0, 2 and 9 set.
Bytes DigitalInputReply() {
    return torviq_sim::MakeReply(kAddress, torviq_sim::kGetDI, {0x05, 0x02});
}

class InterruptedWait : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = TORVIQ_CreateDevice(kPort);
        ASSERT_EQ(TORVIQ_InitDevice(device_, 115200, 0, kTimeoutMs), 1);
        for (std::uint8_t& state : states_) state = 0x77;
    }
    void TearDown() override { TORVIQ_ReleaseDevice(device_); }

    int ReadInputs() { return TORVIQ_GetDeviceDI(device_, kAddress, states_); }
    void ExpectInputs() {
        for (int line = 0; line < 16; ++line) {
            EXPECT_EQ(states_[line], line == 0 || line == 2 || line == 9 ? 1 : 0) << line;
        }
    }

    PtyLine line_{kPort};
    TORVIQ_HANDLE device_ = 0;
    LineStates states_;
};

struct LongHandlerCase {
    const char* name;
    std::size_t firstPiece;  // bytes of the reply sent at once (0: none)
};

void PrintTo(const LongHandlerCase& c, std::ostream* out) {
    *out << c.name;
}

class LongHandler : public InterruptedWait,
                    public ::testing::WithParamInterface<LongHandlerCase> {};

// The signal comes while the link waits; its handler runs three times the
// time-out, and the reply (or its rest) arrives meanwhile: queued when the
// wait returns past its deadline, so it is the call's reply.
TEST_P(LongHandler, ReplyThatArrivedMeanwhileIsTaken) {
    // valgrind runs one thread at a time and delivers signals at its own
    // points, so the handler need not overlap the wait it is meant to end.
    if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "signal timing differs under valgrind";
    const Bytes reply = DigitalInputReply();
    const std::size_t first = GetParam().firstPiece;
    std::vector<Piece> script;
    if (first > 0) script.push_back({0, Bytes(reply.begin(), reply.begin() + first)});
    script.push_back({kTimeoutMs / 2, Bytes(reply.begin() + first, reply.end())});
    ScriptedModule module(line_, DigitalInputRequest().size(), script);

    AlarmTimer timer(kTimeoutMs / 5, 0, 3 * kTimeoutMs);
    const int result = ReadInputs();
    module.Finish();

    EXPECT_EQ(handlerRuns.load(), 1);
    EXPECT_EQ(module.request(), DigitalInputRequest());
    ASSERT_EQ(result, RESULT_OK);
    ExpectInputs();
}

INSTANTIATE_TEST_SUITE_P(Waits, LongHandler,
                         ::testing::Values(LongHandlerCase{"DuringTheFirstByteWait", 0},
                                           LongHandlerCase{"DuringTheWaitForTheRest", 3}),
                         [](const ::testing::TestParamInfo<LongHandlerCase>& info) {
                             return std::string(info.param.name);
                         });

// A signal every 2 ms: each one ends a wait early, and none may start the
// whole wait over, or the call would never end.
TEST_F(InterruptedWait, PeriodicSignalKeepsASilentModuleAtItsTimeOut) {
    ScriptedModule module(line_, DigitalInputRequest().size(), {});
    AlarmTimer timer(2, 2, 0);
    const auto start = std::chrono::steady_clock::now();
    const int result = ReadInputs();
    const long elapsed = MillisSince(start);
    module.Finish();

    EXPECT_EQ(result, RESULT_NO_REPLY);
    EXPECT_GE(elapsed, kTimeoutMs);
    EXPECT_LT(elapsed, 30 * kTimeoutMs) << "the signals kept the wait going";
    EXPECT_GT(handlerRuns.load(), 1) << "no signal interrupted the wait";
    EXPECT_EQ(states_[0], 0x77);
}

// A line that has gone is waited out asleep; a signal early in that sleep
// must not end the call before its time-out.
TEST_F(InterruptedWait, SignalDuringTheSleepOnAHungUpLineKeepsTheTimeOut) {
    if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "signal timing differs under valgrind";
    line_.HangUp();
    AlarmTimer timer(2, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    const int result = ReadInputs();
    const long elapsed = MillisSince(start);

    EXPECT_EQ(result, RESULT_NO_REPLY);
    EXPECT_EQ(handlerRuns.load(), 1) << "no signal came during the call";
    EXPECT_GE(elapsed, kTimeoutMs) << "the signal ended the sleep";
    EXPECT_LT(elapsed, 30 * kTimeoutMs);
}

TEST_F(InterruptedWait, PeriodicSignalLetsAReplyInPiecesArrive) {
    ScriptedModule module(line_, DigitalInputRequest().size(),
                          InPieces(DigitalInputReply(), 1, 1, 5));
    AlarmTimer timer(1, 1, 0);
    const int result = ReadInputs();
    module.Finish();

    ASSERT_EQ(result, RESULT_OK);
    ExpectInputs();
}

}  // namespace
}  // namespace linux_tests
