// The thread's last error against the module simulator: each cause a call
// can fail for, provoked once (the fault modules, a missing port, a held
// port, a refused rate, a released handle, a line that goes away), gives
// the code of the header's table right after the call, and the next call
// that succeeds gives 0. GetLastError under Wine, errno natively.
#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#endif

#include <ostream>
#include <string>

#include "simulated_line.h"

namespace e2e {
namespace {

int LastError() {
#if defined(_WIN32)
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

void SetLastErrorTo(int code) {
#if defined(_WIN32)
    SetLastError(static_cast<DWORD>(code));
#else
    errno = code;
#endif
}

#if defined(_WIN32)
constexpr bool kOnWine = true;
#else
constexpr bool kOnWine = false;
#endif

// A COM port with nothing behind it: no TORVIQ_COM200, and no /dev/ttyS199.
constexpr int kMissingPort = 200;
// Whatever the thread held before a call: every call here sets its own.
constexpr int kEarlier = 4321;

int GetDI(TORVIQ_HANDLE device, int address) {
    LineStates states = {};
    return TORVIQ_GetDeviceDI(device, address, states);
}

struct Outcome {
    int result;
    int code;  // the last error read right after the call
};

// `call`, run with the last error set to something else first.
template <typename Call>
Outcome Observed(Call call) {
    SetLastErrorTo(kEarlier);
    const int result = call();
    const int code = LastError();
    return {result, code};
}

class LastErrorOnLine : public SimulatedLine {
protected:
    // A healthy exchange, once the line is back if it went away: 0 then.
    void ExpectZeroAfterASuccessfulCall() {
        const auto start = std::chrono::steady_clock::now();
        Outcome healthy = Observed([&] { return GetDI(device_, kModule1); });
        while (healthy.result != RESULT_OK && ElapsedMs(start) < 10000) {
            simulator_line::PauseMs(50);
            healthy = Observed([&] { return GetDI(device_, kModule1); });
        }
        ASSERT_EQ(healthy.result, RESULT_OK);
        EXPECT_EQ(healthy.code, TORVIQ_ERROR_NONE);
    }
};

struct FaultCase {
    const char* name;
    int address;
    int result;
    int code;
};

// Printed by name: gtest would otherwise print the struct's bytes, padding
// included.
void PrintTo(const FaultCase& faultCase, std::ostream* os) {
    *os << faultCase.name;
}

class FaultModule : public LastErrorOnLine, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultModule, GivesTheCauseThenZero) {
    const Outcome failed = Observed([&] { return GetDI(device_, GetParam().address); });
    EXPECT_EQ(failed.result, GetParam().result);
    EXPECT_EQ(failed.code, GetParam().code) << TORVIQ_ErrorText(failed.code);
    if (GetParam().address == kNoise) simulator_line::PauseMs(100);  // its tail arrives
    ExpectZeroAfterASuccessfulCall();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultModule,
    ::testing::Values(
        FaultCase{"Silent", kSilent, RESULT_NO_REPLY, TORVIQ_ERROR_NO_REPLY},
        FaultCase{"CutOff", kCutOff, RESULT_FAILED, TORVIQ_ERROR_REPLY_CUT_SHORT},
        FaultCase{"WrongChecksum", kWrongChecksum, RESULT_FAILED, TORVIQ_ERROR_REPLY_CHECKSUM},
        FaultCase{"WrongLength", kWrongLength, RESULT_FAILED, TORVIQ_ERROR_REPLY_MALFORMED},
        FaultCase{"NoiseAhead", kNoise, RESULT_FAILED, TORVIQ_ERROR_REPLY_MALFORMED}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(LastErrorOnLine, MissingPort) {
    TORVIQ_HANDLE missing = TORVIQ_CreateDevice(kMissingPort);
    const Outcome opened = Observed([&] { return TORVIQ_InitDevice(missing, kBaudRate, 0, 100); });
    EXPECT_EQ(opened.result, 0);
    EXPECT_EQ(opened.code, TORVIQ_ERROR_PORT_MISSING) << TORVIQ_ErrorText(opened.code);
    // A device that never opened: nothing is sent.
    const Outcome call = Observed([&] { return GetDI(missing, kModule1); });
    EXPECT_EQ(call.result, RESULT_NO_REPLY);
    EXPECT_EQ(call.code, TORVIQ_ERROR_NOT_OPEN) << TORVIQ_ErrorText(call.code);
    EXPECT_EQ(Observed([&] { return TORVIQ_ReleaseDevice(missing); }).code, TORVIQ_ERROR_NONE);
    ExpectZeroAfterASuccessfulCall();
}

TEST_F(LastErrorOnLine, HeldPort) {
    if (kOnWine) GTEST_SKIP() << "Wine does not hold a port for exclusive use";
    TORVIQ_HANDLE second = TORVIQ_CreateDevice(ComPort());
    const Outcome opened = Observed([&] { return TORVIQ_InitDevice(second, kBaudRate, 0, 100); });
    EXPECT_EQ(opened.result, 0);
    EXPECT_EQ(opened.code, TORVIQ_ERROR_PORT_IN_USE) << TORVIQ_ErrorText(opened.code);
    TORVIQ_ReleaseDevice(second);
    ExpectZeroAfterASuccessfulCall();
}

TEST_F(LastErrorOnLine, RateOfZeroOnAnOpenDevice) {
    const Outcome refused = Observed([&] { return TORVIQ_InitDevice(device_, 0, 0, 100); });
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.code, TORVIQ_ERROR_RATE_REFUSED) << TORVIQ_ErrorText(refused.code);
    const Outcome again = Observed([&] { return TORVIQ_InitDevice(device_, kBaudRate, 0, 500); });
    EXPECT_EQ(again.result, 1);
    EXPECT_EQ(again.code, TORVIQ_ERROR_NONE);
    ExpectZeroAfterASuccessfulCall();
}

// A rate the terminal has no speed for. (Wine takes any rate.)
TEST_F(LastErrorOnLine, RateTheLineRefuses) {
    if (kOnWine) GTEST_SKIP() << "Wine takes any rate";
    ASSERT_EQ(TORVIQ_ReleaseDevice(device_), 1);
    device_ = TORVIQ_CreateDevice(ComPort());
    const Outcome refused = Observed([&] { return TORVIQ_InitDevice(device_, 12345, 0, 500); });
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.code, TORVIQ_ERROR_RATE_REFUSED) << TORVIQ_ErrorText(refused.code);
    const Outcome opened = Observed([&] { return TORVIQ_InitDevice(device_, kBaudRate, 0, 500); });
    EXPECT_EQ(opened.result, 1);
    EXPECT_EQ(opened.code, TORVIQ_ERROR_NONE);
    ExpectZeroAfterASuccessfulCall();
}

TEST_F(LastErrorOnLine, ReleasedHandle) {
    TORVIQ_HANDLE released = TORVIQ_CreateDevice(kMissingPort);
    EXPECT_EQ(Observed([&] { return TORVIQ_ReleaseDevice(released); }).code, TORVIQ_ERROR_NONE);
    const Outcome call = Observed([&] { return GetDI(released, kModule1); });
    EXPECT_EQ(call.result, RESULT_FAILED);
    EXPECT_EQ(call.code, TORVIQ_ERROR_NOT_LIVE) << TORVIQ_ErrorText(call.code);
    const Outcome again = Observed([&] { return TORVIQ_ReleaseDevice(released); });
    EXPECT_EQ(again.result, 1);
    EXPECT_EQ(again.code, TORVIQ_ERROR_NOT_LIVE);
    ExpectZeroAfterASuccessfulCall();
}

TEST_F(LastErrorOnLine, BadArgument) {
    int values[2] = {};
    const Outcome reversed =
        Observed([&] { return TORVIQ_ReadDeviceAD(device_, 1, values, 0, 3, 2); });
    EXPECT_EQ(reversed.result, RESULT_FAILED);
    EXPECT_EQ(reversed.code, TORVIQ_ERROR_BAD_ARGUMENT) << TORVIQ_ErrorText(reversed.code);
    ExpectZeroAfterASuccessfulCall();
}

// The hang-up module takes the line down in the middle of its reply and
// brings it back a while later: the call it answers, and every call while
// it is down, names the line, not the module.
TEST_F(LastErrorOnLine, LineThatGoesAway) {
    const Outcome cut = Observed([&] { return GetDI(device_, torviq_sim::kHangUpModule); });
    EXPECT_NE(cut.result, RESULT_OK);
    EXPECT_EQ(cut.code, TORVIQ_ERROR_LINE_GONE) << TORVIQ_ErrorText(cut.code);
    const Outcome down = Observed([&] { return GetDI(device_, kModule1); });
    if (down.result != RESULT_OK) {
        EXPECT_EQ(down.result, RESULT_NO_REPLY);
        EXPECT_EQ(down.code, TORVIQ_ERROR_LINE_GONE) << TORVIQ_ErrorText(down.code);
    }
    ExpectZeroAfterASuccessfulCall();
}

}  // namespace
}  // namespace e2e
