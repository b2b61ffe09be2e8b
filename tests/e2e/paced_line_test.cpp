// Against a simulator that sends at the line's baud rate (--pace): a reply
// takes its time on the wire, and the reply time-out has to cover all of it.
#include <cstdio>

#include "simulated_line.h"

namespace e2e {
namespace {

// A device opened at `baudRate` with reply time-out `timeoutMs`; the baud
// rate is fixed when the port opens, so each case opens its own.
class PacedDevice {
public:
    PacedDevice(int baudRate, int timeoutMs) : device_(TORVIQ_CreateDevice(ComPort())) {
        opened_ = device_ != 0 && TORVIQ_InitDevice(device_, baudRate, 0, timeoutMs) == 1;
    }
    ~PacedDevice() { TORVIQ_ReleaseDevice(device_); }
    bool opened() const { return opened_; }
    TORVIQ_HANDLE handle() const { return device_; }

private:
    TORVIQ_HANDLE device_;
    bool opened_ = false;
};

struct PacedCase {
    const char* name;
    int baudRate;
    int timeoutMs;
    int result;
    long atLeastMs;  // well below the reply's time on the wire
};

void PrintTo(const PacedCase& c, std::ostream* out) {
    *out << c.name;
}

class PacedRead : public ::testing::TestWithParam<PacedCase> {};

// 124 channels: 255 bytes, 10 bits each.
TEST_P(PacedRead, LongestAnalogReadNeedsItsTimeOnTheWire) {
    const PacedCase& c = GetParam();
    const long wireMs = 255L * 10 * 1000 / c.baudRate;
    int values[124];
    {
        PacedDevice device(c.baudRate, c.timeoutMs);
        ASSERT_TRUE(device.opened());
        const auto start = std::chrono::steady_clock::now();
        const int result = TORVIQ_ReadDeviceAD(device.handle(), kModule1, values, 0, 0, 123);
        const long elapsed = ElapsedMs(start);
        std::printf(
            "[ paced    ] %d baud: reply %ld ms on the wire, time-out %d ms, result %d "
            "after %ld ms\n",
            c.baudRate, wireMs, c.timeoutMs, result, elapsed);
        EXPECT_EQ(result, c.result);
        EXPECT_GE(elapsed, c.atLeastMs);
        if (result == RESULT_OK) {
            EXPECT_EQ(values[123], torviq_sim::AnalogInput(kModule1, 123));
        }
    }

    // Let a cut-short reply finish; the next read drops what is left of it
    // and must succeed.
    simulator_line::PauseMs(wireMs + 200);
    PacedDevice clean(c.baudRate, 2000);
    ASSERT_TRUE(clean.opened());
    EXPECT_EQ(TORVIQ_ReadDeviceAD(clean.handle(), kModule1, values, 0, 0, 123), RESULT_OK);
}

INSTANTIATE_TEST_SUITE_P(BaudRates, PacedRead,
                         ::testing::Values(
                             // 266 ms on the wire.
                             PacedCase{"At9600WithinTimeout", 9600, 1000, RESULT_OK, 200},
                             PacedCase{"At9600BeyondTimeout", 9600, 150, RESULT_FAILED, 140},
                             // 22 ms on the wire.
                             PacedCase{"At115200", 115200, 200, RESULT_OK, 0}),
                         [](const ::testing::TestParamInfo<PacedCase>& info) {
                             return info.param.name;
                         });

// A module that sends one byte more than the reply has, each byte in its
// own time on the wire: the call fails, takes no more than the reply's
// length into the caller's frame (a longer read would run past it, which
// the sanitizers' build reports), and the next call drops the extra byte.
struct OverLongCase {
    const char* name;
    int baudRate;
    int lastChannel;  // 123: the longest reply there is, 255 bytes
};

void PrintTo(const OverLongCase& c, std::ostream* out) {
    *out << c.name;
}

class PacedOverLongReply : public ::testing::TestWithParam<OverLongCase> {};

TEST_P(PacedOverLongReply, FailsAndLeavesTheNextCallClean) {
    const OverLongCase& c = GetParam();
    PacedDevice device(c.baudRate, 1000);
    ASSERT_TRUE(device.opened());
    int values[124];
    for (int& value : values) value = -1;
    EXPECT_EQ(TORVIQ_ReadDeviceAD(device.handle(), kExtraByte, values, 0, 0, c.lastChannel),
              RESULT_FAILED);
    for (int channel = 0; channel <= c.lastChannel; ++channel) {
        ASSERT_EQ(values[channel], -1) << "channel " << channel;
    }
    // The extra byte is on the wire 10 bits after the reply's last.
    simulator_line::PauseMs(50);
    EXPECT_EQ(TORVIQ_ReadDeviceAD(device.handle(), kModule1, values, 0, 0, c.lastChannel),
              RESULT_OK);
    EXPECT_EQ(values[c.lastChannel], torviq_sim::AnalogInput(kModule1, c.lastChannel));
}

INSTANTIATE_TEST_SUITE_P(Replies, PacedOverLongReply,
                         ::testing::Values(OverLongCase{"LongestAt115200", 115200, 123},
                                           OverLongCase{"LongestAt9600", 9600, 123},
                                           OverLongCase{"ShortAt9600", 9600, 1}),
                         [](const ::testing::TestParamInfo<OverLongCase>& info) {
                             return info.param.name;
                         });

// At 1200 baud a WriteDeviceDA's request takes 75 ms on the wire and its
// reply 50 ms. The time-out counts from when the request has left the line:
// T = 100 covers the reply, and a silent module gives RESULT_NO_REPLY only
// once the request's time and the whole time-out have passed.
struct SlowLineCase {
    const char* name;
    int address;
    int result;
    long atLeastMs;
};

void PrintTo(const SlowLineCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestOnASlowLine : public ::testing::TestWithParam<SlowLineCase> {};

TEST_P(RequestOnASlowLine, RequestTimeIsNotChargedToTheReply) {
    const SlowLineCase& c = GetParam();
    PacedDevice device(1200, 100);
    ASSERT_TRUE(device.opened());
    const auto start = std::chrono::steady_clock::now();
    const int result = TORVIQ_WriteDeviceDA(device.handle(), c.address, 0x2345, 3);
    const long elapsed = ElapsedMs(start);
    std::printf(
        "[ paced    ] 1200 baud, T = 100 ms: WriteDeviceDA to 0x%02X gave %d after %ld ms\n",
        c.address, result, elapsed);
    EXPECT_EQ(result, c.result);
    EXPECT_GE(elapsed, c.atLeastMs);
}

INSTANTIATE_TEST_SUITE_P(
    At1200, RequestOnASlowLine,
    ::testing::Values(SlowLineCase{"ModuleAnswers", kModule1, RESULT_OK, 120},
                      SlowLineCase{"ModuleSilent", kSilent, RESULT_NO_REPLY, 175}),
    [](const ::testing::TestParamInfo<SlowLineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
