// A two-wire line that echoes what is sent: the request comes back ahead of
// the reply, whole or in pieces. An exact echo is dropped and never counts
// as the reply's first byte; bytes that only begin like it stay and fail.
// Times on the scripted line's virtual clock.
#include <cstddef>
#include <vector>

#include "protocol_support.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace protocol_test {
namespace {

// TORVIQ_SetDeviceDO to module 1 with every line off: a request of 8 bytes,
// longer than its 6-byte reply.
const Bytes kEcho = Framed({0xA5, 0x01, 0x08, 0x11, 0x00, 0x00});
const Bytes& R = kSixByteReply;

int SetOutputs(TORVIQ_HANDLE device) {
    const LineStates states = {};
    return TORVIQ_SetDeviceDO(device, 1, states);
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes WithByte(Bytes bytes, std::size_t at, BYTE value) {
    bytes[at] = value;
    return bytes;
}

std::vector<Piece> EchoByteByByteThenReplyAt10Ms() {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < kEcho.size(); ++i) pieces.push_back({Ms(i), {kEcho[i]}});
    pieces.push_back({Ms(10), R});
    return pieces;
}

struct EchoCase {
    const char* name;
    std::vector<Piece> pieces;  // after the request is on the line
    int result;
    std::int64_t returnsAtMicros;
    Bytes leftOver;
};

class EchoTest : public ProtocolTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoTest, ResultAndReturnTimeOnTheClock) {
    const EchoCase& c = GetParam();
    Open(1000);
    Answer(static_cast<int>(kEcho.size()), c.pieces);

    EXPECT_EQ(SetOutputs(device), c.result);

    ASSERT_THAT(Sent(), ElementsAreArray(kEcho));
    EXPECT_EQ(MicrosSinceRequestLeft(), c.returnsAtMicros);
    EXPECT_THAT(QueuedInTheEnd(), ElementsAreArray(c.leftOver));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EchoTest,
    ::testing::Values(
        // The echo is dropped and the reply behind it taken.
        EchoCase{"EchoThenReply", {{0, kEcho}, {Ms(2), R}}, RESULT_OK, Ms(2), {}},
        EchoCase{"EchoAndReplyInOnePiece", {{Ms(1), Join(kEcho, R)}}, RESULT_OK, Ms(1), {}},
        EchoCase{"EchoByteByByte", EchoByteByByteThenReplyAt10Ms(), RESULT_OK, Ms(10), {}},
        EchoCase{"EchoSplitPastTheReplyLength",
                 {{0, Head(kEcho, 6)}, {Ms(1), Join(Tail(kEcho, 6), R)}},
                 RESULT_OK,
                 Ms(1),
                 {}},
        // The reply keeps the deadlines of a plain line.
        EchoCase{"EchoThenSilenceIsNoReply", {{0, kEcho}}, RESULT_NO_REPLY, Ms(1000), {}},
        EchoCase{
            "EchoThenReplyAtTheDeadline", {{0, kEcho}, {Ms(1000), R}}, RESULT_OK, Ms(1000), {}},
        EchoCase{"EchoThenReplyAfterTheDeadline",
                 {{0, kEcho}, {Ms(1000) + 1, R}},
                 RESULT_NO_REPLY,
                 Ms(1000),
                 R},
        EchoCase{
            "EchoThenHalfAReply", {{0, kEcho}, {Ms(5), Head(R, 3)}}, RESULT_FAILED, Ms(1010), {}},
        EchoCase{"EchoThenRestOfReplyInStepNPlus1",
                 {{0, kEcho}, {Ms(5), Head(R, 3)}, {Ms(1010), Tail(R, 3)}},
                 RESULT_OK,
                 Ms(1010),
                 {}},
        // Anything short of an exact echo is the start of the reply.
        EchoCase{"PartialEchoThenSilence", {{0, Head(kEcho, 5)}}, RESULT_FAILED, Ms(1010), {}},
        EchoCase{"PartialEchoThenReply",
                 {{0, Head(kEcho, 3)}, {Ms(2), R}},
                 RESULT_FAILED,
                 Ms(2),
                 Tail(R, 3)},
        EchoCase{"EchoCutShortByTheDeadline",
                 {{0, Head(kEcho, 4)}, {Ms(1000) + 1, Join(Tail(kEcho, 4), R)}},
                 RESULT_FAILED,
                 Ms(1000) + 1,
                 Join(Tail(kEcho, 6), R)},
        EchoCase{"OtherAddressThenReply",
                 {{0, WithByte(kEcho, 1, 0x02)}, {Ms(2), R}},
                 RESULT_FAILED,
                 0,
                 Join(Tail(kEcho, 6), R)},
        // Beyond the reply length only bytes still repeating the request
        // and the one that differs are taken.
        EchoCase{"EchoWithAnotherTail",
                 {{0, WithByte(kEcho, 7, 0x00)}, {Ms(2), R}},
                 RESULT_FAILED,
                 0,
                 R},
        EchoCase{"EchoWithAnotherChecksum",
                 {{0, WithByte(kEcho, 6, 0x00)}, {Ms(2), R}},
                 RESULT_FAILED,
                 0,
                 Join(Tail(kEcho, 7), R)}),
    CaseName());

// Every module operation on an echoing line gives what it gives on a plain
// one, outputs included.
class ExportEchoTest : public ProtocolTest, public ::testing::WithParamInterface<ModuleCall> {
protected:
    // Once the whole request is written, queues it as the line echoes it,
    // and `reply` (if any) 3 ms later, both before the request has left the
    // line.
    void EchoThenAnswer(const Bytes& reply) {
        const std::size_t requestStart = line->written.size();
        const std::size_t requestEnd =
            requestStart + static_cast<std::size_t>(GetParam().requestLength);
        line->onWrite = [requestStart, requestEnd, reply](scripted::Line& on) {
            if (on.written.size() != requestEnd) return;
            on.Queue(Tail(on.written, requestStart));
            if (!reply.empty()) on.QueueAt(scripted::NowMicros() + Ms(3), reply);
        };
    }

    // The caller's variables after the operation, and its result.
    int Call(CallerVariables& variables) {
        variables.FillWithCanary();
        return GetParam().call(device, 1, variables);
    }
};

TEST_P(ExportEchoTest, ReplyBehindTheEchoDecodedAsOnAPlainLine) {
    const Bytes reply = ValidReply(GetParam().replyLength, 0x41);
    Open(1000);
    AnswerRequest(GetParam().requestLength, reply);
    CallerVariables plain;
    ASSERT_EQ(Call(plain), RESULT_OK);

    Mark();
    EchoThenAnswer(reply);
    CallerVariables echoed;
    EXPECT_EQ(Call(echoed), RESULT_OK);

    EXPECT_EQ(echoed, plain);
    EXPECT_EQ(MicrosSinceMark(), Ms(3));
    EXPECT_THAT(QueuedInTheEnd(), IsEmpty());
}

TEST_P(ExportEchoTest, SilentModuleIsNoReplyAtTheTimeOut) {
    Open(1000);
    EchoThenAnswer({});
    CallerVariables variables;
    variables.FillWithCanary();
    const CallerVariables before = variables;

    EXPECT_EQ(GetParam().call(device, 1, variables), RESULT_NO_REPLY);

    EXPECT_EQ(variables, before);
    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(1000));
    EXPECT_THAT(QueuedInTheEnd(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Operations, ExportEchoTest, ::testing::ValuesIn(ModuleCalls()),
                         CaseName());

}  // namespace
}  // namespace protocol_test
