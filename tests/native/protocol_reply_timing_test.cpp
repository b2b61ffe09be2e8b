// The reply wait on the scripted line's virtual clock: N = T / 10 steps of
// 10 ms counted from the request, no byte by step N giving RESULT_NO_REPLY,
// an incomplete reply at step N + 1 RESULT_FAILED, and a complete reply
// taken the moment its last byte arrives.
#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "protocol_support.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace protocol_test {
namespace {

const Bytes& R = kSixByteReply;
const Bytes kFirstHalf = Head(kSixByteReply, 3);
const Bytes kSecondHalf = Tail(kSixByteReply, 3);

// SetDeviceDO sends 8 bytes and expects the 6-byte reply.
constexpr int kRequestLength = 8;
int CallWithSixByteReply(TORVIQ_HANDLE device) {
    const LineStates states = {};
    return TORVIQ_SetDeviceDO(device, 1, states);
}

struct TimingCase {
    const char* name;
    int replyTimeoutMs;
    std::vector<Piece> pieces;
    int result;
    std::int64_t returnsAtMicros;  // after the request went out
    Bytes leftOver;                // never taken off the queue
};

class ReplyTimingTest : public ProtocolTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ReplyTimingTest, ResultAndReturnTimeOnTheClock) {
    const TimingCase& c = GetParam();
    Open(c.replyTimeoutMs);
    Answer(kRequestLength, c.pieces);

    EXPECT_EQ(CallWithSixByteReply(device), c.result);

    EXPECT_EQ(MicrosSinceRequestLeft(), c.returnsAtMicros);
    EXPECT_THAT(QueuedInTheEnd(), ElementsAreArray(c.leftOver));
}

// Each byte of the reply arriving 1 ms after the one before.
std::vector<Piece> OneBytePerMs() {
    std::vector<Piece> pieces;
    for (int i = 0; i < 6; ++i) pieces.push_back({Ms(i + 1), {R[i]}});
    return pieces;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTimingTest,
    ::testing::Values(
        // T = 1000: N = 100, no byte by 1000 ms, incomplete at 1010 ms.
        TimingCase{"SilentNoReplyAtNSteps", 1000, {}, RESULT_NO_REPLY, Ms(1000), {}},
        TimingCase{
            "ThreeOfSixFailsAtNPlus1Steps", 1000, {{0, kFirstHalf}}, RESULT_FAILED, Ms(1010), {}},
        TimingCase{"CompleteWithTheRequestOkAtOnce", 1000, {{0, R}}, RESULT_OK, 0, {}},
        TimingCase{"CompleteAt3MsOkAt3Ms", 1000, {{Ms(3), R}}, RESULT_OK, Ms(3), {}},
        TimingCase{"InPiecesOkWithTheLastByte", 1000, OneBytePerMs(), RESULT_OK, Ms(6), {}},
        TimingCase{"SlowPiecesOk",
                   1000,
                   {{Ms(100), {R[0], R[1]}}, {Ms(450), {R[2], R[3]}}, {Ms(900), {R[4], R[5]}}},
                   RESULT_OK,
                   Ms(900),
                   {}},
        // Complete in step N: never reported as missing.
        TimingCase{"CompleteInStepNIsOk", 1000, {{Ms(995), R}}, RESULT_OK, Ms(995), {}},
        TimingCase{"FirstByteAtNStepsIsSeen", 1000, {{Ms(1000), R}}, RESULT_OK, Ms(1000), {}},
        TimingCase{"FirstByteJustAfterNStepsIsNot",
                   1000,
                   {{Ms(1000) + 1, R}},
                   RESULT_NO_REPLY,
                   Ms(1000),
                   R},
        // The rest of a begun reply may take one step more.
        TimingCase{"CompletedInStepNPlus1",
                   1000,
                   {{0, kFirstHalf}, {Ms(1010), kSecondHalf}},
                   RESULT_OK,
                   Ms(1010),
                   {}},
        TimingCase{"RestAfterNPlus1StepsIsTooLate",
                   1000,
                   {{0, kFirstHalf}, {Ms(1010) + 1, kSecondHalf}},
                   RESULT_FAILED,
                   Ms(1010),
                   kSecondHalf},
        // The remainder of T is dropped: 1005 is 100 steps, 999 is 99.
        TimingCase{"T1005Silent", 1005, {}, RESULT_NO_REPLY, Ms(1000), {}},
        TimingCase{"T1005Incomplete", 1005, {{0, kFirstHalf}}, RESULT_FAILED, Ms(1010), {}},
        TimingCase{"T999Silent", 999, {}, RESULT_NO_REPLY, Ms(990), {}},
        TimingCase{"T999Incomplete", 999, {{0, kFirstHalf}}, RESULT_FAILED, Ms(1000), {}},
        TimingCase{"T999FirstByteAt990IsSeen", 999, {{Ms(990), R}}, RESULT_OK, Ms(990), {}},
        TimingCase{"T999FirstByteAt991IsNot", 999, {{Ms(991), R}}, RESULT_NO_REPLY, Ms(990), R},
        // N = 1.
        TimingCase{"T10CompleteAtOnce", 10, {{0, R}}, RESULT_OK, 0, {}},
        TimingCase{"T19FirstByteAt10", 19, {{Ms(10), R}}, RESULT_OK, Ms(10), {}},
        TimingCase{
            "T10RestAt20", 10, {{0, kFirstHalf}, {Ms(20), kSecondHalf}}, RESULT_OK, Ms(20), {}},
        TimingCase{"T10RestAfter20",
                   10,
                   {{0, kFirstHalf}, {Ms(21), kSecondHalf}},
                   RESULT_FAILED,
                   Ms(20),
                   kSecondHalf},
        TimingCase{"T10FirstByteAfter10", 10, {{Ms(11), R}}, RESULT_NO_REPLY, Ms(10), R}),
    CaseName());

// Waiting is done in the link's one waiting read, not by polling: the first
// bytes are awaited by a read of the whole reply up to step N, the rest by
// one read up to step N + 1. (How the Win32 link turns each deadline into
// its read time-outs, 1008, 600 and 10 ms here, is its own test's matter:
// serial_link_io_test.cpp.)
class ReplyWaitTest : public ProtocolTest {
protected:
    struct Read {
        std::int64_t count;
        std::int64_t deadlineAfterRequestLeft;
        bool operator==(const Read& other) const {
            return count == other.count &&
                   deadlineAfterRequestLeft == other.deadlineAfterRequestLeft;
        }
    };
    friend void PrintTo(const Read& read, std::ostream* os) {
        *os << "{" << read.count << " by " << read.deadlineAfterRequestLeft << " us}";
    }
    // The reads since the mark: the bytes asked for, and their deadline
    // counted from when the request sent after the mark left the line.
    std::vector<Read> ReadsSinceMark() const {
        const std::int64_t requestLeft = MarkMicros() + LineMicros(Sent().size());
        std::vector<Read> reads;
        for (const scripted::Op& op : OpsSinceMark()) {
            if (op.name == "ReadBy") reads.push_back({op.count, op.deadlineMicros - requestLeft});
        }
        return reads;
    }
    std::int64_t MarkMicros() const { return scripted::NowMicros() - MicrosSinceMark(); }
};

TEST_F(ReplyWaitTest, SilentLineIsOneReadOfTheWholeReplyUpToTheDeadline) {
    Open(1000);

    EXPECT_EQ(CallWithSixByteReply(device), RESULT_NO_REPLY);

    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(1000));
    // The request's own 8 ms on the line, then the 1000 ms time-out.
    EXPECT_THAT(ReadsSinceMark(), ElementsAre(Read{6, Ms(1000)}));
    EXPECT_THAT(OpNamesSinceMark(), ElementsAre("DiscardInput", "SendBytes", "ReadBy"));
}

TEST_F(ReplyWaitTest, ReplyInPiecesIsTakenByOneReadWithItsLastByte) {
    Open(1000);
    Answer(kRequestLength, {{Ms(100), kFirstHalf}, {Ms(400), kSecondHalf}});

    EXPECT_EQ(CallWithSixByteReply(device), RESULT_OK);

    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(400));
    EXPECT_THAT(ReadsSinceMark(), ElementsAre(Read{6, Ms(1000)}));
}

// Every exchange of a command asks the line for the same: one read, with
// the same time left.
TEST_F(ReplyWaitTest, RepeatedExchangeAsksTheSameRead) {
    Open(1000);
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        Mark();
        AnswerRequest(kRequestLength, R);
        EXPECT_EQ(CallWithSixByteReply(device), RESULT_OK);
        EXPECT_THAT(ReadsSinceMark(), ElementsAre(Read{6, Ms(1000)}));
    }
}

// A link that hands over the first bytes early is asked for the rest, by
// step N + 1.
TEST_F(ReplyWaitTest, ReadEndingEarlyIsFollowedByOneForTheRest) {
    Open(1000);
    line->nextReadEnds = {scripted::ReadEnd::kOnFirstBytes};
    Answer(kRequestLength, {{Ms(400), kFirstHalf}, {Ms(1005), kSecondHalf}});

    EXPECT_EQ(CallWithSixByteReply(device), RESULT_OK);

    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(1005));
    EXPECT_THAT(ReadsSinceMark(), ElementsAre(Read{6, Ms(1000)}, Read{3, Ms(1010)}));
}

// With N of 0 or less no reply can be waited for: nothing is sent (a module
// must not act on a request whose call reports a failure), nothing is read
// or dropped, and no time passes. Bytes queued before stay queued.
struct ShortTimeoutCase {
    const char* name;
    int replyTimeoutMs;
};

class ShortTimeoutTest
    : public ProtocolTest,
      public ::testing::WithParamInterface<std::tuple<ShortTimeoutCase, ModuleCall>> {};

TEST_P(ShortTimeoutTest, NoReplyWithoutTouchingTheLine) {
    const auto& [timeout, call] = GetParam();
    Open(timeout.replyTimeoutMs);
    line->Queue(R);
    AnswerRequest(call.requestLength, ValidReply(call.replyLength));
    CallerVariables variables;
    variables.FillWithCanary();
    const CallerVariables before = variables;

    EXPECT_EQ(call.call(device, 1, variables), RESULT_NO_REPLY);

    EXPECT_THAT(Sent(), IsEmpty());
    EXPECT_THAT(OpNamesSinceMark(), IsEmpty());
    EXPECT_EQ(MicrosSinceRequestLeft(), 0);
    EXPECT_THAT(QueuedInTheEnd(), ElementsAreArray(R));
    EXPECT_EQ(variables, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortTimeoutTest,
    ::testing::Combine(::testing::Values(ShortTimeoutCase{"T9", 9}, ShortTimeoutCase{"T5", 5},
                                         ShortTimeoutCase{"T1", 1}, ShortTimeoutCase{"T0", 0},
                                         ShortTimeoutCase{"TNegative", -10},
                                         ShortTimeoutCase{"TMostNegative", INT_MIN}),
                       ::testing::ValuesIn(ModuleCalls())),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A time-out that is just one step still sends and waits.
TEST_F(ShortTimeoutTest, TenMsStillSendsTheRequest) {
    Open(10);
    EXPECT_EQ(CallWithSixByteReply(device), RESULT_NO_REPLY);
    EXPECT_EQ(Sent().size(), static_cast<std::size_t>(kRequestLength));
    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(10));
}

// The same budget governs every module operation through its export.
class ExportTimingTest : public ProtocolTest, public ::testing::WithParamInterface<ModuleCall> {};

TEST_P(ExportTimingTest, SilentLineNoReplyAt1000Ms) {
    Open(1000);
    CallerVariables variables;
    variables.FillWithCanary();
    EXPECT_EQ(GetParam().call(device, 1, variables), RESULT_NO_REPLY);
    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(1000));
}

TEST_P(ExportTimingTest, AnswerStoppingShortFailsAt1010Ms) {
    Open(1000);
    AnswerRequest(GetParam().requestLength, Head(ValidReply(GetParam().replyLength), 3));
    CallerVariables variables;
    variables.FillWithCanary();
    EXPECT_EQ(GetParam().call(device, 1, variables), RESULT_FAILED);
    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(1010));
}

TEST_P(ExportTimingTest, AnswerCompleteAt3MsReturnsAt3Ms) {
    Open(1000);
    Answer(GetParam().requestLength, {{Ms(3), ValidReply(GetParam().replyLength)}});
    CallerVariables variables;
    variables.FillWithCanary();
    EXPECT_EQ(GetParam().call(device, 1, variables), RESULT_OK);
    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(3));
}

INSTANTIATE_TEST_SUITE_P(Operations, ExportTimingTest, ::testing::ValuesIn(ModuleCalls()),
                         CaseName());

}  // namespace
}  // namespace protocol_test
