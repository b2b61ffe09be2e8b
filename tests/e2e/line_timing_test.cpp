// The reply time-out budget as the caller sees it, and what bytes left on
// the line by a late or over-long reply do to the exchanges that follow:
// nothing, since each exchange drops them before its request.
#include <cstdio>
#include <cstring>

#include "simulated_line.h"

namespace e2e {
namespace {

// --- The time-out budget. Times are printed; only generous bounds are
// asserted, since the machine may be busy.

struct BudgetCase {
    const char* name;
    int address;
    int timeoutMs;
    int result;
    long atLeastMs;  // what the budget alone takes, with some slack
    long atMostMs;   // far above what any healthy machine needs
    int settleMs;    // reply bytes still to come after the call
};

void PrintTo(const BudgetCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplyBudget : public SimulatedLine, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(ReplyBudget, EndsWithinItsBounds) {
    const BudgetCase& c = GetParam();
    SetReplyTimeout(c.timeoutMs);
    ExpectBytesWithin(c.settleMs);
    DeviceInfo info;
    const auto start = std::chrono::steady_clock::now();
    const int result = TORVIQ_GetDeviceInfo(device_, c.address, &info);
    const long elapsed = ElapsedMs(start);
    std::printf("[ budget   ] %s: time-out %d ms, result %d after %ld ms\n", c.name, c.timeoutMs,
                result, elapsed);
    EXPECT_EQ(result, c.result);
    EXPECT_GE(elapsed, c.atLeastMs);
    EXPECT_LE(elapsed, c.atMostMs);
}

// A 15-byte reply from the slow module takes 7 gaps of kSlowGapMs.
constexpr int kSlowInfoMs = 7 * kSlowGapMs;

INSTANTIATE_TEST_SUITE_P(
    Budgets, ReplyBudget,
    ::testing::Values(
        // Nothing arrives: N = T / 10 steps of 10 ms.
        BudgetCase{"SilentAt200", kSilent, 200, RESULT_NO_REPLY, 160, 2000, 0},
        BudgetCase{"SilentAt1000", kSilent, 1000, RESULT_NO_REPLY, 800, 4000, 0},
        BudgetCase{"SilentAt1009", kSilent, 1009, RESULT_NO_REPLY, 800, 4000, 0},
        // A reply that began but stays incomplete: N + 1 steps.
        BudgetCase{"CutOffAt300", kCutOff, 300, RESULT_FAILED, 250, 2500, 0},
        BudgetCase{"CutOffAt1000", kCutOff, 1000, RESULT_FAILED, 800, 4000, 0},
        // The budget bounds the whole reply, not only its first byte.
        BudgetCase{"SlowWithinTimeout", kSlow, 1000, RESULT_OK, kSlowInfoMs / 2, 1000, 0},
        // Half the reply's time: given up after N + 1 steps, long before the
        // last piece, with room for a loaded machine to deliver the first.
        BudgetCase{"SlowBeyondTimeout", kSlow, kSlowInfoMs / 2, RESULT_FAILED, 0, 2000,
                   kSlowInfoMs + 300},
        BudgetCase{"LateBeyondTimeout", kLate, kLateReplyMs / 2, RESULT_NO_REPLY,
                   kLateReplyMs * 2 / 5, kLateReplyMs * 3, kLateReplyMs + 300},
        // A healthy module answers long before the time-out.
        BudgetCase{"HealthyAt1000", kModule1, 1000, RESULT_OK, 0, 999, 0}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return info.param.name; });

// Below 10 ms the budget is no step at all: every exchange fails at once,
// even with a healthy module, whose reply then stays on the line.
TEST_F(SimulatedLine, TimeoutBelowTenMsFailsEveryExchange) {
    for (int timeoutMs : {5, 0, -100}) {
        SetReplyTimeout(timeoutMs);
        LineStates states;
        std::memset(states, 0x77, sizeof states);
        EXPECT_NE(TORVIQ_GetDeviceDI(device_, kModule1, states), RESULT_OK) << timeoutMs;
        EXPECT_EQ(states[0], 0x77);
        ExpectBytesWithin(200);
        DrainLine();
    }
}

// --- Bytes left on the line by an earlier exchange: every exchange drops
// them before it sends, so they cost that one exchange and no other.

class LeftoverBytes : public SimulatedLine {
protected:
    // An exchange with the silent module sees nothing but what its own
    // request brings: RESULT_NO_REPLY whatever was left before it.
    int ExchangeWithSilentModule() {
        LineStates states;
        return TORVIQ_GetDeviceDI(device_, kSilent, states);
    }
};

TEST_F(LeftoverBytes, ExtraByteOfOverLongReplyIsDroppedBeforeTheNextRequest) {
    LineStates states;
    EXPECT_EQ(TORVIQ_GetDeviceDI(device_, kExtraByte, states), RESULT_FAILED);
    // The ninth byte (the tail 0x24) was left queued; it is not taken.
    EXPECT_EQ(ExchangeWithSilentModule(), RESULT_NO_REPLY);
}

TEST_F(LeftoverBytes, AfterAnOverLongReplyOnlyThatExchangeFails) {
    LineStates states;
    EXPECT_EQ(TORVIQ_GetDeviceDI(device_, kExtraByte, states), RESULT_FAILED);
    std::memset(states, 0x77, sizeof states);
    EXPECT_EQ(TORVIQ_GetDeviceDO(device_, kModule1, states), RESULT_OK);
    EXPECT_EQ(TORVIQ_GetDeviceDI(device_, kModule2, states), RESULT_OK);
    const uint16_t bits = torviq_sim::DigitalInputs(kModule2);
    for (int line = 0; line < 16; ++line) EXPECT_EQ(states[line], (bits >> line) & 1) << line;
    int values[4];
    EXPECT_EQ(TORVIQ_ReadDeviceAD(device_, kModule1, values, 0, 0, 3), RESULT_OK);
    EXPECT_EQ(values[3], torviq_sim::AnalogInput(kModule1, 3));
}

TEST_F(LeftoverBytes, NoiseBeforeReplyCostsOnlyItsOwnExchange) {
    LineStates states;
    EXPECT_EQ(TORVIQ_GetDeviceDI(device_, kNoise, states), RESULT_FAILED);
    EXPECT_EQ(ExchangeWithSilentModule(), RESULT_NO_REPLY);  // its last 3 bytes were dropped
    EXPECT_EQ(TORVIQ_GetDeviceDI(device_, kModule2, states), RESULT_OK);
}

TEST_F(LeftoverBytes, LateReplyIsNotTakenAsTheNextModulesReply) {
    DeviceInfo info{};
    EXPECT_EQ(TORVIQ_GetDeviceInfo(device_, kLate, &info), RESULT_NO_REPLY);
    simulator_line::PauseMs(kLateReplyMs + 300);  // the late reply is queued now

    ASSERT_EQ(TORVIQ_GetDeviceInfo(device_, kModule1, &info), RESULT_OK);
    EXPECT_EQ(info.wordA, torviq_sim::InitialInfo(kModule1).wordA);
    ASSERT_EQ(TORVIQ_GetDeviceInfo(device_, kModule2, &info), RESULT_OK);
    EXPECT_EQ(info.wordA, torviq_sim::InitialInfo(kModule2).wordA);
}

TEST_F(LeftoverBytes, AnalogReadDropsALateReplyBeforeItSends) {
    DeviceInfo info{};
    EXPECT_EQ(TORVIQ_GetDeviceInfo(device_, kLate, &info), RESULT_NO_REPLY);
    simulator_line::PauseMs(kLateReplyMs + 300);
    int values[4] = {0};
    ASSERT_EQ(TORVIQ_ReadDeviceAD(device_, kModule2, values, 0, 0, 3), RESULT_OK);
    EXPECT_EQ(values[0], torviq_sim::AnalogInput(kModule2, 0));
    EXPECT_EQ(ExchangeWithSilentModule(), RESULT_NO_REPLY) << "bytes were left";
}

// --- The longest analog read.

TEST_F(LeftoverBytes, ReadOf124ChannelsSucceedsAnd125Cannot) {
    SetReplyTimeout(1000);
    int values[126];
    for (int& value : values) value = -7;
    ASSERT_EQ(TORVIQ_ReadDeviceAD(device_, kModule1, values, 0, 1, 124), RESULT_OK);
    EXPECT_EQ(values[123], torviq_sim::AnalogInput(kModule1, 124));
    EXPECT_EQ(values[124], -7);

    for (int& value : values) value = -7;
    // The module sends all 257 bytes; the length byte cannot say 257.
    EXPECT_EQ(TORVIQ_ReadDeviceAD(device_, kModule1, values, 0, 0, 124), RESULT_FAILED);
    for (int value : values) ASSERT_EQ(value, -7) << "values written after a failed read";
    // Whatever was left would be dropped: the next exchange sees no reply.
    EXPECT_EQ(ExchangeWithSilentModule(), RESULT_NO_REPLY);
    // Nothing at all arriving is still "no reply".
    EXPECT_EQ(TORVIQ_ReadDeviceAD(device_, kSilent, values, 0, 0, 124), RESULT_NO_REPLY);
    EXPECT_EQ(values[0], -7);
}

TEST_F(LeftoverBytes, ReversedAnalogRangeSendsNothing) {
    int values[2] = {-7, -7};
    EXPECT_EQ(TORVIQ_ReadDeviceAD(device_, kModule1, values, 0, 10, 9), RESULT_FAILED);
    EXPECT_EQ(values[0], -7);
    // Had the request been sent, the simulator (--strict) would report it
    // and fail the run.
}

}  // namespace
}  // namespace e2e
