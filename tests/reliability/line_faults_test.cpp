// Line faults under Wine, through the real DLL, against torviq-sim run by
// sim_supervisor.sh: the line hung up in the middle of a reply and brought
// back, a flood of random bytes, and the simulator stopped and started
// again between calls. Every call returns one of its result codes within
// its budget and writes nothing unless it succeeded; while the port is
// missing every call waits out its time-out; once the line is back the
// device whose line went away works again, by itself or through
// TORVIQ_InitDevice.
//
//   line_faults_test [gtest options] --port N --control DIR
//       [--hangups H] [--floods F] [--restarts R]
#include <windows.h>

#include <cstdio>
#include <string>

#include "guarded.h"
#include "healthy_calls.h"
#include "line_checks.h"
#include "module_addresses.h"
#include "options.h"

namespace reliability {
namespace {

using torviq_sim::kFloodModule;
using torviq_sim::kHangUpModule;
// A call may take its budget (500 ms) plus the time of its own I/O; far
// more than this would be a call that hangs.
constexpr long kCallLimitMs = 3000;
constexpr long kLineBackLimitMs = 20000;

struct FaultCounts {
    long hangUps = 1;
    long floods = 1;
    long restarts = 1;
    std::string controlDir;  // as a Windows path
    long tried = 0;
    long survived = 0;
};
FaultCounts faults;

// One fault injected; it counts as survived when its test has seen no
// failure by the end of its round.
class FaultRound {
public:
    FaultRound() { ++faults.tried; }
    ~FaultRound() {
        if (!::testing::Test::HasFailure()) ++faults.survived;
    }
};

// Prints the tally once every test has run.
class FaultReport : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("line faults: %ld faults tried, %ld survived\n", faults.tried, faults.survived);
    }
};

// Every module call on the healthy module, each giving a failure code in
// time and writing nothing; returns the codes seen, e.g. "-4 -4 0 ...". On a
// port that is missing every call is RESULT_NO_REPLY, and only once its
// time-out has passed: a caller that polls must not spin.
std::string ExpectEveryCallFails(TORVIQ_HANDLE device, bool portMissing) {
    struct Outputs {
        Guarded<DeviceInfo> info;
        Guarded<int[9]> values;
        Guarded<int> value;
        Guarded<LineStates> states;
    } out;
    const DeviceInfo settings{0, 0, 0, 0, 1, 2, 3};
    const LineStates lines = {1};
    std::string codes;
    auto expect = [&codes, portMissing](const char* name, int result, long ms) {
        EXPECT_TRUE(result == RESULT_FAILED || result == RESULT_NO_REPLY)
            << name << " gave " << result;
        EXPECT_LT(ms, kCallLimitMs) << name << " hung";
        if (portMissing) {
            EXPECT_EQ(result, RESULT_NO_REPLY) << name;
            EXPECT_GE(ms, kReplyTimeoutMs) << name << " returned before its time-out";
        }
        codes += (codes.empty() ? "" : " ") + std::to_string(result);
    };
    auto timed = [](auto call) {
        const auto start = std::chrono::steady_clock::now();
        const int result = call();
        return std::make_pair(result, ElapsedMs(start));
    };
    const int m = kHealthyModule;
    auto r = timed([&] { return TORVIQ_GetDeviceInfo(device, m, &out.info.value); });
    expect("GetDeviceInfo", r.first, r.second);
    r = timed([&] { return TORVIQ_SetDeviceInfo(device, m, &settings); });
    expect("SetDeviceInfo", r.first, r.second);
    r = timed([&] { return TORVIQ_ReadDeviceAD(device, m, out.values.value, 0, 0, 8); });
    expect("ReadDeviceAD", r.first, r.second);
    r = timed([&] { return TORVIQ_WriteDeviceDA(device, m, 5, 1); });
    expect("WriteDeviceDA", r.first, r.second);
    r = timed([&] { return TORVIQ_GetDeviceDAVal(device, m, &out.value.value, 1); });
    expect("GetDeviceDAVal", r.first, r.second);
    r = timed([&] { return TORVIQ_SetDeviceDO(device, m, lines); });
    expect("SetDeviceDO", r.first, r.second);
    r = timed([&] { return TORVIQ_GetDeviceDO(device, m, out.states.value); });
    expect("GetDeviceDO", r.first, r.second);
    r = timed([&] { return TORVIQ_GetDeviceDI(device, m, out.states.value); });
    expect("GetDeviceDI", r.first, r.second);
    EXPECT_TRUE(out.info.Untouched() && out.values.Untouched() && out.value.Untouched() &&
                out.states.Untouched())
        << "a failed call wrote into the caller's variables";
    return codes;
}

TORVIQ_HANDLE OpenDevice() {
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(ComPort());
    if (device != 0 && TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs) == 1) {
        return device;
    }
    TORVIQ_ReleaseDevice(device);
    return 0;
}

// Module calls on `device` alone, as a logging program goes on polling,
// until one succeeds; false when none does in time.
bool CallUntilItWorksAgain(TORVIQ_HANDLE device, long* waitedMs, long* calls) {
    const auto start = std::chrono::steady_clock::now();
    LineStates states;
    while (ElapsedMs(start) < kLineBackLimitMs) {
        ++*calls;
        if (TORVIQ_GetDeviceDI(device, kHealthyModule, states) == RESULT_OK) {
            *waitedMs = ElapsedMs(start);
            return true;
        }
    }
    *waitedMs = ElapsedMs(start);
    return false;
}

// While the line is down no device opens, a new one nor (if given) the one
// whose line went away.
void ExpectPortMissing(TORVIQ_HANDLE oldDevice = 0) {
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(ComPort());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 0)
        << "the port opened while the line was down";
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    if (oldDevice != 0) {
        EXPECT_EQ(TORVIQ_InitDevice(oldDevice, kBaudRate, 0, kReplyTimeoutMs), 0)
            << "InitDevice reported a missing port open";
    }
}

void ExpectHealthy(TORVIQ_HANDLE device, long round) {
    std::string failure;
    EXPECT_EQ(RunEveryCommand(device, kHealthyModule, round, &failure), 0) << failure;
}

// A device open on the line, checked healthy, as every round begins.
TORVIQ_HANDLE OpenHealthyDevice(long round) {
    TORVIQ_HANDLE device = OpenDevice();
    if (device != 0) ExpectHealthy(device, round);
    return device;
}

// The device whose line went away, polled with no other action, works
// again once the line is back, every command of it.
void ExpectRecoveryByItself(TORVIQ_HANDLE device, long round) {
    long waitedMs = 0;
    long calls = 0;
    ASSERT_TRUE(CallUntilItWorksAgain(device, &waitedMs, &calls)) << "the line did not come back";
    std::printf("  the device worked again by itself after %ld ms, at call %ld\n", waitedMs, calls);
    ExpectHealthy(device, round);
    EXPECT_TRUE(LineIsQuiet(device, kReplyTimeoutMs));
}

TEST(LineFaults, HangUpInTheMiddleOfAReply) {
    for (long round = 1; round <= faults.hangUps; ++round) {
        FaultRound fault;
        TORVIQ_HANDLE device = OpenHealthyDevice(round);
        ASSERT_NE(device, nullptr);
        Guarded<DeviceInfo> info;
        const auto start = std::chrono::steady_clock::now();
        const int result = TORVIQ_GetDeviceInfo(device, kHangUpModule, &info.value);
        const long ms = ElapsedMs(start);
        std::printf("hang-up %ld: the cut reply gave %d after %ld ms\n", round, result, ms);
        EXPECT_TRUE(result == RESULT_FAILED || result == RESULT_NO_REPLY) << result;
        EXPECT_GE(ms, kReplyTimeoutMs);
        EXPECT_LT(ms, kCallLimitMs);
        EXPECT_TRUE(info.Untouched());
        // The simulator's --hangup-ms leaves room for all eight calls.
        ExpectPortMissing();
        std::printf("  while the line is down: %s\n", ExpectEveryCallFails(device, true).c_str());
        ExpectRecoveryByItself(device, round);
        EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    }
}

// Windows paths of the supervisor's request and answer files.
std::string ControlFile(const char* name) {
    return faults.controlDir + "\\" + name;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Asks the supervisor to "stop" or "start" and waits for its answer.
bool AskSupervisor(const char* request, const char* answer) {
    DeleteFileA(ControlFile(answer).c_str());
    HANDLE file = CreateFileA(ControlFile(request).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    for (int tries = 0; tries < 400; ++tries) {
        if (FileExists(ControlFile(answer))) {
            DeleteFileA(ControlFile(answer).c_str());
            return true;
        }
        Sleep(50);
    }
    return false;
}

// Each round stops the simulator twice: the device comes back through
// TORVIQ_InitDevice the first time, by its next call the second.
TEST(LineFaults, SimulatorStoppedAndStartedBetweenCalls) {
    for (long round = 1; round <= faults.restarts; ++round) {
        FaultRound fault;
        TORVIQ_HANDLE device = OpenHealthyDevice(round);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(AskSupervisor("stop", "stopped")) << "the simulator was not stopped";
        std::printf("restart %ld:\n", round);
        std::printf("  while stopped: %s\n", ExpectEveryCallFails(device, true).c_str());
        ExpectPortMissing(device);
        ASSERT_TRUE(AskSupervisor("start", "started")) << "the simulator was not started";
        EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 1);
        ExpectHealthy(device, round);

        ASSERT_TRUE(AskSupervisor("stop", "stopped")) << "the simulator was not stopped";
        std::printf("  stopped again: %s\n", ExpectEveryCallFails(device, true).c_str());
        ASSERT_TRUE(AskSupervisor("start", "started")) << "the simulator was not started";
        ExpectRecoveryByItself(device, round);
        EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    }
}

// Exchanges in a row until one finds the line empty: an analog read of 124
// channels from the absent module drops what is queued, then takes up to
// 255 bytes more as its reply. Returns the number of calls.
long DrainFlood(TORVIQ_HANDLE device, long* failedCalls) {
    TORVIQ_InitDevice(device, kBaudRate, 0, 100);
    constexpr long kMostCalls = 100000;
    int values[124];
    long calls = 0;
    for (; calls < kMostCalls; ++calls) {
        const int result = TORVIQ_ReadDeviceAD(device, kAbsentModule, values, 0, 0, 123);
        if (result == RESULT_NO_REPLY) break;
        EXPECT_EQ(result, RESULT_FAILED) << "random bytes passed as a reply";
        ++*failedCalls;
    }
    TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs);
    return calls + 1;
}

TEST(LineFaults, FloodOfRandomBytes) {
    for (long round = 1; round <= faults.floods; ++round) {
        FaultRound fault;
        TORVIQ_HANDLE device = OpenHealthyDevice(round);
        ASSERT_NE(device, nullptr);
        const auto start = std::chrono::steady_clock::now();
        Guarded<LineStates> states;
        EXPECT_EQ(TORVIQ_GetDeviceDI(device, kFloodModule, states.value), RESULT_FAILED);
        // Flood bytes still arriving after the request fail the exchange.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(TORVIQ_GetDeviceDI(device, kHealthyModule, states.value), RESULT_FAILED);
        }
        EXPECT_TRUE(states.Untouched());
        long failedCalls = 0;
        const long calls = DrainFlood(device, &failedCalls);
        const long ms = ElapsedMs(start);
        std::printf("flood %ld: drained by %ld analog reads (%ld failed) in %ld ms\n", round, calls,
                    failedCalls, ms);
        EXPECT_GT(failedCalls, 0) << "the flood never reached the line";
        EXPECT_TRUE(LineIsQuiet(device, kReplyTimeoutMs));
        ExpectHealthy(device, round);
        EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    }
}

}  // namespace
}  // namespace reliability

int main(int argc, char** argv) {
    using reliability::faults;
    faults.hangUps = reliability::NumberOption(argc, argv, "--hangups", 1, 0);
    faults.floods = reliability::NumberOption(argc, argv, "--floods", 1, 0);
    faults.restarts = reliability::NumberOption(argc, argv, "--restarts", 1, 0);
    // The supervisor's folder is a Linux path; Wine shows the root as Z:.
    std::string control = reliability::TextOption(argc, argv, "--control");
    for (char& c : control) {
        if (c == '/') c = '\\';
    }
    faults.controlDir = "Z:" + control;
    ::testing::AddGlobalTestEnvironment(new reliability::FaultReport);
    return reliability::RunTalliedTests("line fault tests", argc, argv);
}
