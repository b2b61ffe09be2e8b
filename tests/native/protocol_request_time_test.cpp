// The request's own time on the line, on the scripted line's virtual clock:
// sending returns at once, as a driver that buffers the bytes does, and the
// reply budget starts only when the request has left the line, which the
// link reports (10 bits a byte at the line's rate later).
#include <vector>

#include "protocol_support.h"

namespace protocol_test {
namespace {

// WriteDeviceDA: a 9-byte request, a 6-byte reply.
constexpr int kRequestLength = 9;

struct RequestTimeCase {
    const char* name;
    int baudRate;
    int replyTimeoutMs;
    bool answered;  // the module answers at once, paced by the line
    int result;
    std::int64_t requestMicros;  // the request's time on the line
    // When the call returns, after the write began; the earliest and the
    // latest moment allowed (waits are made in whole milliseconds).
    std::int64_t returnsFromMicros;
    std::int64_t returnsByMicros;
};

class RequestTimeTest : public ProtocolTest,
                        public ::testing::WithParamInterface<RequestTimeCase> {};

TEST_P(RequestTimeTest, BudgetStartsOnceTheRequestHasLeftTheLine) {
    const RequestTimeCase& c = GetParam();
    device = TORVIQ_CreateDevice(kPort);
    ASSERT_EQ(TORVIQ_InitDevice(device, c.baudRate, 0, c.replyTimeoutMs), 1);
    Mark();
    if (c.answered) {
        // Each reply byte lands once it has wholly crossed the line, the
        // first one byte time after the request's last.
        const Bytes reply = ValidReply(6);
        const std::size_t requestEnd = line->written.size() + kRequestLength;
        line->onWrite = [=](scripted::Line& on) {
            if (on.written.size() != requestEnd) return;
            for (std::size_t i = 0; i < reply.size(); ++i) {
                const auto bytes = static_cast<std::int64_t>(kRequestLength + i + 1);
                on.QueueAt(scripted::NowMicros() + c.requestMicros * bytes / kRequestLength,
                           {reply[i]});
            }
        };
    }

    EXPECT_EQ(TORVIQ_WriteDeviceDA(device, 1, 0x1234, 2), c.result);

    EXPECT_GE(MicrosSinceMark(), c.returnsFromMicros);
    EXPECT_LE(MicrosSinceMark(), c.returnsByMicros);
}

INSTANTIATE_TEST_SUITE_P(Rates, RequestTimeTest,
                         ::testing::Values(
                             // 1200 baud: the request takes 75 ms, the reply 50 ms. T = 100 used
                             // to leave 35 ms for a reply that needs 50.
                             RequestTimeCase{"At1200TheReplyFitsItsBudget", 1200, 100, true,
                                             RESULT_OK, Ms(75), Ms(125), Ms(125)},
                             RequestTimeCase{"At1200SilenceIsNoReplyAfterRequestAndTimeOut", 1200,
                                             100, false, RESULT_NO_REPLY, Ms(75), Ms(175), Ms(175)},
                             // 9600 baud: 9.375 ms of request before the 100 ms count.
                             RequestTimeCase{"At9600SilenceIsNoReplyAfterRequestAndTimeOut", 9600,
                                             100, false, RESULT_NO_REPLY, 9375, 109375, Ms(110)},
                             // 1200 baud, T = 30: the reply begins in time but cannot complete
                             // within one step more.
                             RequestTimeCase{"At1200TooShortATimeOutFails", 1200, 30, true,
                                             RESULT_FAILED, Ms(75), Ms(115), Ms(116)}),
                         CaseName());

// A write the line holds up (output stopped, a stalled adapter) stays within
// the call's budget: the longest request's time on the wire and the reply
// time-out. Then it is given up, what the driver still holds purged, and
// the call reports no reply; the next call goes out whole.
class HeldUpWriteTest : public ProtocolTest {};

TEST_F(HeldUpWriteTest, GivenUpWithinTheBudget) {
    Open(100);
    line->holdsWrites = true;
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_NO_REPLY);

    // 9 bytes at 10000 baud and 100 ms.
    EXPECT_EQ(MicrosSinceMark(), LineMicros(9) + Ms(100));
    EXPECT_EQ(Sent().size(), 3u);
    EXPECT_THAT(OpNamesSinceMark(), ::testing::Not(::testing::Contains("ReadBy")))
        << "a reply was awaited";

    line->holdsWrites = false;
    Mark();
    AnswerRequest(6, Framed({0x5A, 0x03, 0x08, 0x21, 0xA4, 0x01}));
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);
}

}  // namespace
}  // namespace protocol_test
