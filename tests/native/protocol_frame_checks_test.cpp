// The frame checksum and the four checks a collected reply must pass, and
// what a reply longer than expected leaves on the line.
#include <climits>
#include <vector>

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
    EXPECT_EQ(CDevice::FrameChecksum(c.bytes.data(), c.count), c.checksum);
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

// A reply queued in full before reception, against an expected length.
struct ValidationCase {
    const char* name;
    Bytes reply;
    int expectedLength;
    int result;
};

class ReplyValidationTest : public ProtocolTest,
                            public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ReplyValidationTest, EachCheckDecidesAlone) {
    const ValidationCase& c = GetParam();
    Open();
    port->Queue(c.reply);
    std::vector<BYTE> buffer(static_cast<std::size_t>(c.expectedLength));  // exact size for ASan

    EXPECT_EQ(Device().ReceiveReply(buffer.data(), c.expectedLength, c.expectedLength), c.result);

    EXPECT_THAT(buffer, ElementsAreArray(c.reply));  // stored in the order received
    EXPECT_THAT(Queued(), IsEmpty());
    EXPECT_EQ(PausesSinceMark(), 1);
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

TEST_F(ReplyLengthTest, SevenByteFrameFailsAndItsLastByteStartsTheNextReply) {
    Open();
    const Bytes sevenByteFrame = Framed({0x5A, 0x00, 0x07, 0x00, 0x42});
    port->Queue(sevenByteFrame);
    BYTE first[6];

    EXPECT_EQ(Device().ReceiveReply(first, 6, 6), RESULT_FAILED);
    EXPECT_THAT(first, ElementsAreArray(Head(sevenByteFrame, 6)));
    EXPECT_THAT(Queued(), ElementsAre(0x24));  // only the seventh byte stays

    // The next exchange takes the left-over byte as the head of its reply.
    port->Queue(Tail(kSixByteReply, 1));
    BYTE next[6];
    EXPECT_EQ(Device().ReceiveReply(next, 6, 6), RESULT_FAILED);
    EXPECT_THAT(next, ElementsAre(0x24, 0x00, 0x06, 0x00, 0x84, 0x24));
    EXPECT_THAT(Queued(), IsEmpty());
}

TEST_F(ReplyLengthTest, NeverTakesMoreThanTheExpectedLengthOffTheQueue) {
    Open();
    const Bytes extra = {0x5A, 0x01, 0x02, 0x03};
    port->Queue(kSixByteReply);
    port->Queue(extra);
    BYTE buffer[6];

    EXPECT_EQ(Device().ReceiveReply(buffer, 6, 6), RESULT_OK);

    EXPECT_THAT(Queued(), ElementsAreArray(extra));
    for (const fake::Call& read : fake::CallsTo("ReadFile")) EXPECT_LE(read.args[0], 6u);
}

// Lengths below the smallest frame are refused before anything is polled,
// read or written.
class ShortExpectedLengthTest : public ProtocolTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShortExpectedLengthTest, FailsWithoutTouchingTheLine) {
    Open();
    port->Queue(kSixByteReply);
    BYTE buffer[6] = {};

    EXPECT_EQ(Device().ReceiveReply(buffer, sizeof buffer, GetParam()), RESULT_FAILED);

    EXPECT_THAT(CallsSinceMark(), IsEmpty());
    EXPECT_THAT(buffer, ::testing::Each(0));
    EXPECT_THAT(Queued(), ElementsAreArray(kSixByteReply));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortExpectedLengthTest, ::testing::Values(5, 0, -1, -100));

}  // namespace
}  // namespace protocol_test
