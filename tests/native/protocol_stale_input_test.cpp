// Bytes already queued when a command starts: the analog read discards up to
// its reply length of them before it sends; every other command takes them
// as the start of its reply.
#include <cstddef>
#include <string>
#include <vector>

#include "protocol_support.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace protocol_test {
namespace {

// Index of the first call named `name` in `calls`, or calls.size().
std::size_t FirstCall(const std::vector<fake::Call>& calls, const std::string& name) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == name) return i;
    }
    return calls.size();
}

// Bytes taken off the queue by the reads before the request was written.
std::size_t BytesReadBeforeSending(const std::vector<fake::Call>& calls) {
    const std::size_t firstWrite = FirstCall(calls, "WriteFile");
    std::size_t requested = 0;
    for (std::size_t i = 0; i < firstWrite; ++i) {
        if (calls[i].name == "ReadFile") requested += calls[i].args[0];
    }
    return requested;
}

Bytes Distinct(std::size_t count, BYTE first) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(first + i);
    return bytes;
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The module's answer to a read of channels 0 to 3: 1, 2, 3, 4.
const Bytes kAnswer =
    Framed({0x5A, 0x01, 0x0F, 0x60, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00});

struct StaleCase {
    const char* name;
    Bytes stale;
    std::size_t discarded;
    int result;
    // Bytes of stale input and answer, in that order, off the queue in all.
    std::size_t taken;
};

class AnalogReadStaleInputTest : public ProtocolTest,
                                 public ::testing::WithParamInterface<StaleCase> {};

TEST_P(AnalogReadStaleInputTest, DiscardsUpToItsReplyLengthBeforeSending) {
    const StaleCase& c = GetParam();
    Open();
    port->Queue(c.stale);
    AnswerRequest(8, kAnswer);
    int values[4] = {-1, -1, -1, -1};

    EXPECT_EQ(TORVIQ_ReadDeviceAD(device, 1, values, 0, 0, 3), c.result);

    EXPECT_EQ(BytesReadBeforeSending(CallsSinceMark()), c.discarded);
    ExpectOneRequestWrite(Framed({0xA5, 0x01, 0x08, 0x60, 0x00, 0x03}));
    EXPECT_THAT(Queued(), ElementsAreArray(Tail(Joined(c.stale, kAnswer), c.taken)));
    if (c.result == RESULT_OK) {
        EXPECT_THAT(values, ElementsAreArray({1, 2, 3, 4}));
    } else {
        EXPECT_THAT(values, ElementsAreArray({-1, -1, -1, -1}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnalogReadStaleInputTest,
    ::testing::Values(StaleCase{"None", {}, 0, RESULT_OK, 15},
                      StaleCase{"OneByte", {0x5A}, 1, RESULT_OK, 16},
                      StaleCase{"FourteenBytes", Distinct(14, 0x30), 14, RESULT_OK, 29},
                      // A late reply of the expected length: discarded, the answer read.
                      StaleCase{"LateCompleteReply", ValidReply(15, 0x80), 15, RESULT_OK, 30},
                      // Beyond the reply length stale bytes stay and start the reply.
                      StaleCase{"SixteenBytes", Distinct(16, 0x30), 15, RESULT_FAILED, 30},
                      StaleCase{"FortyBytes", Distinct(40, 0x30), 15, RESULT_FAILED, 30}),
    CaseName());

class OtherCommandStaleInputTest : public ProtocolTest,
                                   public ::testing::WithParamInterface<ModuleCall> {};

TEST_P(OtherCommandStaleInputTest, LateCompleteReplyIsTakenAndTheAnswerStaysQueued) {
    const ModuleCall& operation = GetParam();
    Open();
    port->Queue(ValidReply(operation.replyLength, 0x80));
    const Bytes answer = ValidReply(operation.replyLength, 0x10);
    AnswerRequest(operation.requestLength, answer);
    CallerVariables variables;
    variables.FillWithCanary();

    EXPECT_EQ(operation.call(device, 1, variables), RESULT_OK);

    EXPECT_EQ(BytesReadBeforeSending(CallsSinceMark()), 0u);
    EXPECT_EQ(Sent().size(), static_cast<std::size_t>(operation.requestLength));
    EXPECT_THAT(Queued(), ElementsAreArray(answer));
}

TEST_P(OtherCommandStaleInputTest, StrayByteShiftsTheReplyWhichFails) {
    const ModuleCall& operation = GetParam();
    Open();
    port->Queue({0x5A});
    const Bytes answer = ValidReply(operation.replyLength);
    AnswerRequest(operation.requestLength, answer);
    CallerVariables variables;
    variables.FillWithCanary();
    const CallerVariables before = variables;

    EXPECT_EQ(operation.call(device, 1, variables), RESULT_FAILED);

    EXPECT_EQ(BytesReadBeforeSending(CallsSinceMark()), 0u);
    EXPECT_THAT(Queued(), ElementsAreArray({answer.back()}));
    EXPECT_EQ(variables, before);
}

INSTANTIATE_TEST_SUITE_P(Operations, OtherCommandStaleInputTest,
                         ::testing::ValuesIn(ModuleCallsExceptAnalogRead()), CaseName());

}  // namespace
}  // namespace protocol_test
