// The frame functions on their own (checksum, request builder, the four
// reply checks), the same checks deciding the result of a module call, and
// what a reply longer than expected leaves on the line.
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

#include "device/frame.h"
#include "protocol_support.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace protocol_test {
namespace {

struct ChecksumCase {
    const char* name;
    Bytes bytes;
    int count;
    BYTE checksum;
};

class FrameChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(FrameChecksumTest, SumsTheCountedBytesPlusTheBiasModulo256) {
    const ChecksumCase& c = GetParam();
    EXPECT_EQ(protocol::FrameChecksum(c.bytes.data(), c.count), c.checksum);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameChecksumTest,
    ::testing::Values(ChecksumCase{"Nothing", {}, 0, 0x24},
                      ChecksumCase{"GetInfoToModule1", {0xA5, 0x01, 0x06, 0x00}, 4, 0xD0},
                      ChecksumCase{"GetDiToModule3", {0xA5, 0x03, 0x06, 0x21}, 4, 0xF3},
                      ChecksumCase{"SixByteReplyCoversItsHead", {0x5A, 0x00, 0x06, 0x00}, 4, 0x84},
                      ChecksumCase{"WrapsModulo256", {0xFF, 0xFF, 0xFF}, 3, 0x21},
                      ChecksumCase{"OnlyTheCountedBytes", {0xA5, 0x01, 0x06, 0x00}, 2, 0xCA},
                      ChecksumCase{"NegativeCountReadsNothing", {0xA5}, -1, 0x24},
                      ChecksumCase{"MostNegativeCount", {0xA5}, INT_MIN, 0x24}),
    CaseName());

struct RequestCase {
    const char* name;
    const protocol::Command& command;
    int address;
    Bytes payload;
    Bytes request;
};

class BuildRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(BuildRequestTest, FramesThePayloadWithLengthChecksumAndTail) {
    const RequestCase& c = GetParam();
    BYTE request[protocol::kMaxRequestLength + 1];
    std::fill(std::begin(request), std::end(request), 0xEE);

    const int length = protocol::BuildRequest(c.command, c.address, c.payload.data(), request);

    ASSERT_EQ(length, static_cast<int>(c.request.size()));
    EXPECT_THAT(Head(Bytes(std::begin(request), std::end(request)), c.request.size()),
                ElementsAreArray(c.request));
    EXPECT_EQ(request[length], 0xEE);  // nothing beyond the frame
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildRequestTest,
    ::testing::Values(
        RequestCase{"GetInfoToModule1", protocol::CMD_GET_INFO, 1, {}, Framed({0xA5, 1, 6, 0x00})},
        RequestCase{"GetDiToModule3", protocol::CMD_GET_DI, 3, {}, Framed({0xA5, 3, 6, 0x21})},
        RequestCase{
            "AddressKeepsItsLowByte", protocol::CMD_GET_DI, 0x103, {}, Framed({0xA5, 3, 6, 0x21})},
        RequestCase{"SetInfoLongest",
                    protocol::CMD_SET_INFO,
                    1,
                    {0x10, 0x20, 0x30},
                    {0xA5, 0x01, 0x09, 0x01, 0x10, 0x20, 0x30, 0x34, 0x24}},
        RequestCase{"GetDaOnePayloadByte",
                    protocol::CMD_GET_DA,
                    1,
                    {0x02},
                    {0xA5, 0x01, 0x07, 0x30, 0x02, 0x03, 0x24}}),
    CaseName());

// A reply collected in full, against an expected length.
struct ValidationCase {
    const char* name;
    Bytes reply;
    int expectedLength;
    int result;
};

// The same checks, as plain functions and deciding a module call with that
// reply length.
class ReplyValidationTest : public ProtocolTest,
                            public ::testing::WithParamInterface<ValidationCase> {};

const ModuleCall& CallWithReplyLength(int length) {
    for (const ModuleCall& call : ModuleCalls()) {
        if (call.replyLength == length) return call;
    }
    throw std::invalid_argument("no module call with that reply length");
}

TEST_P(ReplyValidationTest, EachCheckDecidesAlone) {
    const ValidationCase& c = GetParam();
    EXPECT_EQ(protocol::IsValidReply(c.reply.data(), c.expectedLength), c.result == RESULT_OK);

    const ModuleCall& operation = CallWithReplyLength(c.expectedLength);
    Open();
    AnswerRequest(operation.requestLength, c.reply);
    CallerVariables variables;
    variables.FillWithCanary();
    EXPECT_EQ(operation.call(device, 1, variables), c.result);
    EXPECT_THAT(Queued(), IsEmpty());
    EXPECT_EQ(MicrosSinceRequestLeft(), 0);  // complete with the request: no waiting at all
}

Bytes WithByte(Bytes bytes, std::size_t index, BYTE value) {
    bytes[index] = value;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyValidationTest,
    ::testing::Values(
        ValidationCase{"ValidSixBytes", kSixByteReply, 6, RESULT_OK},
        ValidationCase{"Bytes1And3NeverExamined", Framed({0x5A, 0xFF, 0x06, 0xA5}), 6, RESULT_OK},
        ValidationCase{"Bytes1And3HoldHeadAndTail", Framed({0x5A, 0x5A, 0x06, 0x24}), 6, RESULT_OK},
        ValidationCase{"HeadAndTailValuesInThePayload",
                       Framed({0x5A, 0x00, 0x08, 0x00, 0x24, 0x5A}), 8, RESULT_OK},
        ValidationCase{"FifteenBytes", ValidReply(15), 15, RESULT_OK},
        // Each of the four checks failing while the other three pass.
        ValidationCase{"WrongHead", Framed({0xA5, 0x00, 0x06, 0x00}), 6, RESULT_FAILED},
        ValidationCase{"LengthByteTooLarge", Framed({0x5A, 0x00, 0x07, 0x00}), 6, RESULT_FAILED},
        ValidationCase{"LengthByteTooSmall", Framed({0x5A, 0x00, 0x05, 0x00}), 6, RESULT_FAILED},
        ValidationCase{"WrongTail", WithByte(kSixByteReply, 5, 0x25), 6, RESULT_FAILED},
        ValidationCase{"WrongChecksum", WithByte(kSixByteReply, 4, 0x85), 6, RESULT_FAILED},
        ValidationCase{"ChecksumWithoutTheBias", WithByte(kSixByteReply, 4, 0x60), 6,
                       RESULT_FAILED},
        ValidationCase{"ChecksumLeavingOutTheHead", WithByte(kSixByteReply, 4, 0x2A), 6,
                       RESULT_FAILED}),
    CaseName());

class ReplyLengthTest : public ProtocolTest {};

// SetDeviceDO expects 6 bytes; the module sends 7. Only that call fails:
// the seventh byte is dropped before the next request.
TEST_F(ReplyLengthTest, SevenByteFrameFailsAndTheNextExchangeSucceeds) {
    Open();
    const Bytes sevenByteFrame = Framed({0x5A, 0x00, 0x07, 0x00, 0x42});
    AnswerRequest(8, sevenByteFrame);
    const LineStates states = {};

    EXPECT_EQ(TORVIQ_SetDeviceDO(device, 1, states), RESULT_FAILED);
    EXPECT_THAT(Queued(), ElementsAre(0x24));  // only the seventh byte stays

    AnswerRequest(8, kSixByteReply);
    EXPECT_EQ(TORVIQ_SetDeviceDO(device, 1, states), RESULT_OK);
    EXPECT_THAT(line->purged, ElementsAre(0x24));
    EXPECT_THAT(Queued(), IsEmpty());
}

TEST_F(ReplyLengthTest, NeverTakesMoreThanTheExpectedLengthOffTheQueue) {
    Open();
    const Bytes extra = {0x5A, 0x01, 0x02, 0x03};
    // The first byte alone wakes the wait; the rest and more are queued by
    // the time it is read.
    Answer(8, {{Ms(2), {kSixByteReply[0]}}, {Ms(2), Tail(kSixByteReply, 1)}, {Ms(2), extra}});
    const LineStates states = {};

    EXPECT_EQ(TORVIQ_SetDeviceDO(device, 1, states), RESULT_OK);

    EXPECT_THAT(Queued(), ElementsAreArray(extra));
    std::int64_t asked = 0;
    for (const scripted::Op& op : OpsSinceMark())
        if (op.name == "ReadBy") asked += op.count;
    EXPECT_EQ(asked, 6);
}

// Lengths below the smallest frame never pass, whatever the bytes hold.
TEST(ShortReplyLengthTest, NoLengthBelowSixIsValid) {
    for (int length : {5, 0, -1, -100}) {
        EXPECT_FALSE(protocol::IsValidReply(kSixByteReply.data(), length)) << length;
    }
}

// A reply longer than a frame can be fails the length check before the tail
// or checksum would be looked for beyond the buffer.
TEST(ShortReplyLengthTest, LengthAboveAFrameFailsOnItsLengthByte) {
    std::vector<BYTE> frame = ValidReply(255);
    EXPECT_TRUE(protocol::IsValidReply(frame.data(), 255));
    frame[2] = 0x01;  // 257 modulo 256
    EXPECT_FALSE(protocol::HasLengthByte(frame.data(), 257));
    EXPECT_FALSE(protocol::IsValidReply(frame.data(), 257));
}

}  // namespace
}  // namespace protocol_test
