// The analog read over a range of channels: ranges that can succeed, more
// than 124 channels, a reversed range, and channel pairs at the ends of int.
#include <climits>
#include <cstdint>
#include <vector>

#include "protocol_support.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace protocol_test {
namespace {

struct ChannelRange {
    const char* name;
    int first;
    int last;
};

Bytes ReadAdRequest(int first, int last) {
    return Framed(
        {0xA5, 0x01, 0x08, 0x60, static_cast<BYTE>(first & 0xFF), static_cast<BYTE>(last & 0xFF)});
}

// A reply for `count` channels whose channel k holds 0x8000 + 3k + 1.
Bytes AnalogReply(int count) {
    Bytes body = {0x5A, 0x01, static_cast<BYTE>(2 * count + 7), 0x60, 0x77};
    for (int k = 0; k < count; ++k) {
        const int value = 0x8000 + 3 * k + 1;
        body.push_back(static_cast<BYTE>(value & 0xFF));
        body.push_back(static_cast<BYTE>(value >> 8));
    }
    return Framed(body);
}

// Ranges of 1 to 124 channels: one request, one reply of 2n + 7 bytes,
// exactly n values written.
struct SuccessCase {
    const char* name;
    int first;
    int last;
    int count;
};

class AnalogReadRangeTest : public ProtocolTest,
                            public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(AnalogReadRangeTest, WritesExactlyTheChannelsOfTheRange) {
    const SuccessCase& c = GetParam();
    Open();
    AnswerRequest(8, AnalogReply(c.count));
    CallerVariables variables;
    variables.FillWithCanary();
    CallerVariables expected = variables;
    for (int k = 0; k < c.count; ++k) expected.values[k] = 0x8000 + 3 * k + 1;

    EXPECT_EQ(TORVIQ_ReadDeviceAD(device, 1, variables.values, 0, c.first, c.last), RESULT_OK);

    EXPECT_THAT(Sent(), ElementsAreArray(ReadAdRequest(c.first, c.last)));
    EXPECT_EQ(variables, expected);
    EXPECT_THAT(Queued(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalogReadRangeTest,
                         ::testing::Values(SuccessCase{"OneChannel", 0, 0, 1},
                                           SuccessCase{"OneChannel255", 255, 255, 1},
                                           SuccessCase{"Channels5To9", 5, 9, 5},
                                           SuccessCase{"NegativeChannels", -5, -2, 4},
                                           SuccessCase{"Channels0To123", 0, 123, 124},
                                           SuccessCase{"Channels132To255", 132, 255, 124},
                                           SuccessCase{"TopOfInt", INT_MAX - 1, INT_MAX, 2},
                                           SuccessCase{"BottomOfInt", INT_MIN, INT_MIN, 1}),
                         CaseName());

// 125 channels (reply length 257) and more: the request goes out, the reply
// can never pass, no more than its length is taken off the queue and no
// value is written.
struct OverlongCase {
    const char* name;
    int first;
    int last;
    Bytes answer;
    int result;
    std::int64_t returnsAtMicros;
    std::size_t leftQueued;
};

// 257 bytes that would pass every check if the length were compared as
// the low byte of 257 (0x01).
Bytes FrameOf257WithLengthByte1() {
    Bytes body = {0x5A, 0x01, 0x01, 0x60};
    body.resize(255, 0x42);
    return Framed(body);
}

Bytes Filler(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(i);
    return bytes;
}

class OverlongAnalogReadTest : public ProtocolTest,
                               public ::testing::WithParamInterface<OverlongCase> {};

TEST_P(OverlongAnalogReadTest, NeverSucceedsAndWritesNoValue) {
    const OverlongCase& c = GetParam();
    Open();
    if (!c.answer.empty()) AnswerRequest(8, c.answer);
    CallerVariables variables;
    variables.FillWithCanary();
    const CallerVariables before = variables;

    EXPECT_EQ(TORVIQ_ReadDeviceAD(device, 1, variables.values, 0, c.first, c.last), c.result);

    EXPECT_THAT(Sent(), ElementsAreArray(ReadAdRequest(c.first, c.last)));
    EXPECT_EQ(MicrosSinceRequestLeft(), c.returnsAtMicros);
    EXPECT_EQ(Queued().size(), c.leftQueued);
    EXPECT_EQ(variables, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlongAnalogReadTest,
    ::testing::Values(
        OverlongCase{"Reply257Collected", 0, 124, FrameOf257WithLengthByte1(), RESULT_FAILED, 0, 0},
        OverlongCase{"MoreThan257Arriving", 0, 124, Filler(300), RESULT_FAILED, 0, 43},
        OverlongCase{"FewerThan257Arriving", 0, 124, Filler(100), RESULT_FAILED, Ms(1010), 0},
        OverlongCase{"NothingArriving", 0, 124, {}, RESULT_NO_REPLY, Ms(1000), 0},
        OverlongCase{"Channels100To299", 100, 299, Filler(500), RESULT_FAILED, 0, 93},
        // Pairs at the ends of int: the count would overflow 32 bits. Whole
        // frames of the surplus are counted; the last 90 bytes, too few for
        // another, are taken at the deadline, and the call fails then.
        OverlongCase{"IntMinToIntMax", INT_MIN, INT_MAX, Filler(600), RESULT_FAILED, Ms(1010), 0},
        OverlongCase{"IntMinToIntMaxSilent", INT_MIN, INT_MAX, {}, RESULT_NO_REPLY, Ms(1000), 0},
        OverlongCase{"ZeroToIntMax", 0, INT_MAX, Filler(600), RESULT_FAILED, Ms(1010), 0},
        OverlongCase{"IntMinToZero", INT_MIN, 0, Filler(600), RESULT_FAILED, Ms(1010), 0},
        OverlongCase{"Minus1ToIntMax", -1, INT_MAX, {}, RESULT_NO_REPLY, Ms(1000), 0},
        OverlongCase{"IntMinTo124AboveIt", INT_MIN, INT_MIN + 124, Filler(300), RESULT_FAILED, 0,
                     43}),
    CaseName());

// Stale input before the widest range: dropped whole, and no buffer is
// sized from the reply length.
class WidestRangeTest : public ProtocolTest {};

TEST_F(WidestRangeTest, StaleInputIsDiscardedWhole) {
    Open();
    line->Queue(Filler(1000));
    AnswerRequest(8, Filler(20));
    CallerVariables variables;
    variables.FillWithCanary();
    const CallerVariables before = variables;

    EXPECT_EQ(TORVIQ_ReadDeviceAD(device, 1, variables.values, 0, INT_MIN, INT_MAX), RESULT_FAILED);

    EXPECT_THAT(Queued(), IsEmpty());
    EXPECT_EQ(line->purged, Filler(1000));
    EXPECT_EQ(variables, before);
}

// A reversed range: nothing is sent, read or waited for.
class ReversedRangeTest : public ProtocolTest,
                          public ::testing::WithParamInterface<ChannelRange> {};

TEST_P(ReversedRangeTest, FailsAtOnceWithoutTouchingTheLine) {
    const ChannelRange& c = GetParam();
    Open();
    line->Queue(AnalogReply(4));
    CallerVariables variables;
    variables.FillWithCanary();
    const CallerVariables before = variables;

    EXPECT_EQ(TORVIQ_ReadDeviceAD(device, 1, variables.values, 0, c.first, c.last), RESULT_FAILED);

    EXPECT_THAT(OpsSinceMark(), IsEmpty());
    EXPECT_EQ(MicrosSinceRequestLeft(), 0);
    EXPECT_THAT(Queued(), ElementsAreArray(AnalogReply(4)));
    EXPECT_EQ(variables, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReversedRangeTest,
                         ::testing::Values(ChannelRange{"ByOne", 1, 0},
                                           ChannelRange{"ReplyLength5", 3, 1},
                                           ChannelRange{"NegativeReplyLength", 10, 0},
                                           ChannelRange{"NegativeChannels", -1, -2},
                                           ChannelRange{"IntMaxToIntMin", INT_MAX, INT_MIN},
                                           ChannelRange{"IntMaxToZero", INT_MAX, 0},
                                           ChannelRange{"ZeroToIntMin", 0, INT_MIN}),
                         CaseName());

}  // namespace
}  // namespace protocol_test
