/*
 * Judges a device by the state of its line: an exchange with the absent module exposes leftover
 * bytes, then a full round on the healthy module shows that the commands still work. The probes
 * shorten the reply time-out and set the caller's again before returning. The runner takes the
 * port before the tests start and counts their outcomes through a listener.
 */
#include "line_checks.h"

#include <cstdio>
#include <string>

#include "healthy_calls.h"
#include "options.h"

namespace reliability {
namespace {

constexpr int kProbeTimeoutMs = 100;
constexpr long kStragglerMs = 50;  // a healthy reply is on the line well within this

// Counts every test that ran and every one that passed.
class Tally : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& info) override {
        ++tried;
        if (info.result()->Passed()) ++survived;
    }
    int tried = 0;
    int survived = 0;
};

}  // namespace

bool LineIsQuiet(TORVIQ_HANDLE device, int replyTimeoutMs) {
    PauseMs(kStragglerMs);
    TORVIQ_InitDevice(device, kBaudRate, 0, kProbeTimeoutMs);
    int value = -7;
    const int result = TORVIQ_GetDeviceDAVal(device, kAbsentModule, &value, 0);
    TORVIQ_InitDevice(device, kBaudRate, 0, replyTimeoutMs);
    // Both must hold: no reply was reported, and the caller's variable still has its -7.
    return result == RESULT_NO_REPLY && value == -7;
}

bool DrainLine(TORVIQ_HANDLE device, int replyTimeoutMs) {
    PauseMs(kStragglerMs);
    TORVIQ_InitDevice(device, kBaudRate, 0, kProbeTimeoutMs);
    int values[124];
    // The result is ignored, since the read is made only to drain; LineIsQuiet gives the verdict
    // and restores the time-out.
    TORVIQ_ReadDeviceAD(device, kAbsentModule, values, 0, 0, 123);
    return LineIsQuiet(device, replyTimeoutMs);
}

void OpenDeviceTest::CheckLineAfterTest() {
    EXPECT_TRUE(LineIsQuiet(device_, kReplyTimeoutMs)) << "bytes were left on the line";
    std::string failure;
    EXPECT_EQ(RunEveryCommand(device_, kHealthyModule, 1, &failure), 0)
        << "the device is not usable afterwards: " << failure;
}

int RunTalliedTests(const char* label, int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Read after InitGoogleTest has removed its own flags from argv; 0 means no port was given.
    simulator_line::SetComPort(static_cast<int>(NumberOption(argc, argv, "--port", 0, 1)));
    if (ComPort() == 0) {
        std::fprintf(stderr, "usage: %s [gtest options] --port N\n", argv[0]);
        return 2;
    }
    auto* tally = new Tally;  // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(tally);
    const int status = RUN_ALL_TESTS();
    std::printf("%s: %d tried, %d survived\n", label, tally->tried, tally->survived);
    return status;
}

}  // namespace reliability
