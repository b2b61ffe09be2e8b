// The reply wait, counted in pauses of the fake platform: N = T / 10, the
// wait for the first byte giving up when the counter reaches N, collecting
// when it exceeds N, and a pause before every read.
#include <climits>
#include <vector>

#include "protocol_support.h"

using ::testing::Each;
using ::testing::ElementsAreArray;

namespace protocol_test {
namespace {

struct Arrival {
    int afterPause;  // 0: queued before reception begins
    Bytes bytes;
};

struct TimingCase {
    const char* name;
    int replyTimeoutMs;
    std::vector<Arrival> arrivals;
    int result;
    int pauses;
    Bytes leftQueued;
};

class ReplyTimingTest : public ProtocolTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ReplyTimingTest, ResultAfterCountedPauses) {
    const TimingCase& c = GetParam();
    Open(c.replyTimeoutMs);
    for (const Arrival& arrival : c.arrivals) Arrive(arrival.afterPause, arrival.bytes);
    BYTE buffer[6];

    EXPECT_EQ(Device().ReceiveReply(buffer, sizeof buffer, 6), c.result);

    EXPECT_EQ(PausesSinceMark(), c.pauses);
    EXPECT_THAT(fake::CallsTo("Sleep"),
                Each(::testing::Field(&fake::Call::args, ElementsAreArray({10u}))));
    EXPECT_THAT(Queued(), ElementsAreArray(c.leftQueued));
    if (c.result == RESULT_OK) {
        EXPECT_THAT(buffer, ElementsAreArray(kSixByteReply));
    }
}

const Bytes& R = kSixByteReply;
const Bytes kFirstHalf = Head(kSixByteReply, 3);
const Bytes kSecondHalf = Tail(kSixByteReply, 3);

// Each byte of the reply arriving at its own pause, the first before
// reception.
std::vector<Arrival> OneBytePerPause() {
    std::vector<Arrival> arrivals;
    for (int i = 0; i < 6; ++i) arrivals.push_back({i, {R[i]}});
    return arrivals;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTimingTest,
    ::testing::Values(
        TimingCase{"QueuedBeforeReceptionOkAfterOnePause", 1000, {{0, R}}, RESULT_OK, 1, {}},
        TimingCase{
            "StopsAfterThreeOfSixFailsAfter101", 1000, {{0, kFirstHalf}}, RESULT_FAILED, 101, {}},
        TimingCase{"CollectedInPiecesOneReadPerPause", 1000, OneBytePerPause(), RESULT_OK, 5, {}},
        // N = 100: the poll after pause 99 is the last that can see a first byte.
        TimingCase{"FirstByteAtPauseNMinus1IsSeen", 1000, {{99, R}}, RESULT_OK, 100, {}},
        TimingCase{"FirstByteAtPauseNIsNotSeen", 1000, {{100, R}}, RESULT_NO_REPLY, 100, R},
        // The read after pause N is the last that can complete a reply.
        TimingCase{"CompletedByTheReadAfterPauseN",
                   1000,
                   {{0, kFirstHalf}, {100, kSecondHalf}},
                   RESULT_OK,
                   100,
                   {}},
        TimingCase{"RestAtPauseNPlus1IsTooLate",
                   1000,
                   {{0, kFirstHalf}, {101, kSecondHalf}},
                   RESULT_FAILED,
                   101,
                   kSecondHalf},
        TimingCase{"T1005IncompleteFailsAfter101", 1005, {{0, kFirstHalf}}, RESULT_FAILED, 101, {}},
        TimingCase{"T999IncompleteFailsAfter100", 999, {{0, kFirstHalf}}, RESULT_FAILED, 100, {}},
        TimingCase{"T999FirstByteAtPause98IsSeen", 999, {{98, R}}, RESULT_OK, 99, {}},
        TimingCase{"T999FirstByteAtPause99IsNotSeen", 999, {{99, R}}, RESULT_NO_REPLY, 99, R},
        // N = 1: only a reply that starts before reception and is complete by
        // the end of the first pause can succeed.
        TimingCase{"T10QueuedBefore", 10, {{0, R}}, RESULT_OK, 1, {}},
        TimingCase{"T19QueuedBefore", 19, {{0, R}}, RESULT_OK, 1, {}},
        TimingCase{"T10CompletedDuringThePause",
                   10,
                   {{0, kFirstHalf}, {1, kSecondHalf}},
                   RESULT_OK,
                   1,
                   {}},
        TimingCase{"T10CompletedOnePauseLate",
                   10,
                   {{0, kFirstHalf}, {2, kSecondHalf}},
                   RESULT_FAILED,
                   2,
                   kSecondHalf},
        TimingCase{"T10StartingDuringThePause", 10, {{1, R}}, RESULT_NO_REPLY, 1, R},
        // N of 0 or less: one pause, and nothing is read.
        TimingCase{"T9QueuedBefore", 9, {{0, R}}, RESULT_FAILED, 1, R},
        TimingCase{"T5QueuedBefore", 5, {{0, R}}, RESULT_FAILED, 1, R},
        TimingCase{"T5StartingDuringThePause", 5, {{1, R}}, RESULT_NO_REPLY, 1, R},
        TimingCase{"T0QueuedBefore", 0, {{0, R}}, RESULT_FAILED, 1, R},
        TimingCase{"TNegativeQueuedBefore", -10, {{0, R}}, RESULT_FAILED, 1, R},
        TimingCase{"TMostNegativeQueuedBefore", INT_MIN, {{0, R}}, RESULT_FAILED, 1, R}),
    CaseName());

// A silent line: how many pauses and how many polls of the queue before
// RESULT_NO_REPLY.
struct SilentCase {
    const char* name;
    int replyTimeoutMs;
    int pauses;
    int polls;
};

class SilentLineTest : public ProtocolTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentLineTest, NoReplyAfterNPausesAndNPolls) {
    const SilentCase& c = GetParam();
    Open(c.replyTimeoutMs);
    BYTE buffer[6] = {};

    EXPECT_EQ(Device().ReceiveReply(buffer, sizeof buffer, 6), RESULT_NO_REPLY);

    EXPECT_EQ(PausesSinceMark(), c.pauses);
    EXPECT_EQ(fake::CountCalls("ClearCommError"), c.polls);
    EXPECT_EQ(fake::CountCalls("ReadFile"), 0);
    EXPECT_THAT(buffer, Each(0));
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentLineTest,
                         ::testing::Values(SilentCase{"T1000", 1000, 100, 100},
                                           SilentCase{"T1005", 1005, 100, 100},
                                           SilentCase{"T999", 999, 99, 99},
                                           SilentCase{"T10", 10, 1, 1}, SilentCase{"T5", 5, 1, 1},
                                           SilentCase{"T0", 0, 1, 1},
                                           SilentCase{"TNegative", -1000, 1, 1},
                                           SilentCase{"TMostNegative", INT_MIN, 1, 1}),
                         CaseName());

// The same budget governs every module operation through its export.
class ExportTimingTest : public ProtocolTest, public ::testing::WithParamInterface<ModuleCall> {};

TEST_P(ExportTimingTest, SilentLineNoReplyAfter100Pauses) {
    Open(1000);
    CallerVariables variables;
    variables.FillWithCanary();
    EXPECT_EQ(GetParam().call(device, 1, variables), RESULT_NO_REPLY);
    EXPECT_EQ(PausesSinceMark(), 100);
}

TEST_P(ExportTimingTest, AnswerStoppingShortFailsAfter101Pauses) {
    Open(1000);
    AnswerRequest(GetParam().requestLength, Head(ValidReply(GetParam().replyLength), 3));
    CallerVariables variables;
    variables.FillWithCanary();
    EXPECT_EQ(GetParam().call(device, 1, variables), RESULT_FAILED);
    EXPECT_EQ(PausesSinceMark(), 101);
}

INSTANTIATE_TEST_SUITE_P(Operations, ExportTimingTest, ::testing::ValuesIn(ModuleCalls()),
                         CaseName());

}  // namespace
}  // namespace protocol_test
