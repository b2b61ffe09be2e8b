// How the POSIX link waits for the rest of a reply, with the test playing
// the module on a pseudo-terminal: a reply in one piece or many, one cut
// short (the deadline holds and the call fails), one longer than expected
// (no byte beyond the reply's length is taken off the queue), and a line
// hung up while the link waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "frame.h"
#include "millis_since.h"
#include "scripted_module.h"
#include "torviq_dll.h"

namespace linux_tests {
namespace {

constexpr int kPort = 12;
constexpr int kTimeoutMs = 200;
// The rest of a reply may take one 10 ms step longer than its first byte.
constexpr long kRestStepMs = 10;
constexpr int kChannels = 124;
constexpr std::uint8_t kAddress = 0x07;

int ChannelValue(int channel) {
    return 1000 + 257 * channel;
}

// The request of the longest analog read, channels 0 to 123.
Bytes AnalogRequest() {
    Bytes request{torviq_sim::kRequestHead, kAddress, 8, torviq_sim::kReadAD, 0, kChannels - 1};
    request.push_back(torviq_sim::Checksum(request.data(), request.size()));
    request.push_back(torviq_sim::kTail);
    return request;
}

// Its reply: 255 bytes, the longest frame there is.
Bytes AnalogReply() {
    Bytes payload{0x00};
    for (int channel = 0; channel < kChannels; ++channel) {
        payload.push_back(static_cast<std::uint8_t>(ChannelValue(channel) & 0xFF));
        payload.push_back(static_cast<std::uint8_t>(ChannelValue(channel) >> 8));
    }
    return torviq_sim::MakeReply(kAddress, torviq_sim::kReadAD, payload);
}

class OpenLine : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = TORVIQ_CreateDevice(kPort);
        ASSERT_EQ(TORVIQ_InitDevice(device_, 115200, 0, kTimeoutMs), 1);
        for (int& value : values_) value = -1;
    }
    void TearDown() override { TORVIQ_ReleaseDevice(device_); }

    int ReadAllChannels() {
        return TORVIQ_ReadDeviceAD(device_, kAddress, values_, 0, 0, kChannels - 1);
    }

    PtyLine line_{kPort};
    TORVIQ_HANDLE device_ = 0;
    int values_[kChannels];
};

struct ReplyCase {
    const char* name;
    std::size_t firstPiece;  // bytes of the reply in the first piece (0: all)
    std::size_t pieceSize;   // bytes in each later piece (0: all the rest)
    int pauseMs;             // before each later piece
    std::size_t cutBytes;    // the reply's last bytes never sent
    std::size_t extraBytes;  // bytes sent after the reply, in its last piece
    int result;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class RestOfReply : public OpenLine, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(RestOfReply, IsTakenWithinItsDeadlineAndNoFurther) {
    const ReplyCase& c = GetParam();
    Bytes sent = AnalogReply();
    sent.resize(sent.size() - c.cutBytes);
    sent.insert(sent.end(), c.extraBytes, 0x5A);
    ScriptedModule module(line_, AnalogRequest().size(),
                          InPieces(sent, c.firstPiece, c.pieceSize, c.pauseMs));

    const auto start = std::chrono::steady_clock::now();
    const int result = ReadAllChannels();
    const long elapsed = MillisSince(start);
    module.Finish();

    EXPECT_EQ(module.request(), AnalogRequest());
    EXPECT_EQ(result, c.result);
    if (c.result == RESULT_OK) {
        for (int channel = 0; channel < kChannels; ++channel) {
            ASSERT_EQ(values_[channel], ChannelValue(channel)) << "channel " << channel;
        }
    } else {
        EXPECT_EQ(values_[0], -1) << "written although the reply failed";
        EXPECT_GE(elapsed, kTimeoutMs + kRestStepMs) << "gave up before the deadline";
    }
    EXPECT_EQ(QueuedAfterSettling(line_, static_cast<int>(c.extraBytes)),
              static_cast<int>(c.extraBytes))
        << "bytes beyond the reply's length were taken off the queue";
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, RestOfReply,
    ::testing::Values(ReplyCase{"WholeAtOnce", 0, 0, 0, 0, 0, RESULT_OK},
                      ReplyCase{"FirstByteThenTheRest", 1, 0, 5, 0, 0, RESULT_OK},
                      ReplyCase{"InThirtyTwoPieces", 3, 8, 1, 0, 0, RESULT_OK},
                      ReplyCase{"ByteByByte", 1, 1, 0, 0, 0, RESULT_OK},
                      ReplyCase{"CutShortByOneByte", 1, 32, 1, 1, 0, RESULT_FAILED},
                      ReplyCase{"CutShortAfterItsFirstByte", 1, 1, 0, 254, 0, RESULT_FAILED},
                      ReplyCase{"OverLongAtOnce", 0, 0, 0, 0, 40, RESULT_OK},
                      ReplyCase{"OverLongInPieces", 1, 50, 2, 0, 17, RESULT_OK}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// A reply that fits one pass of the terminal's read: the wait for it takes
// the bytes queued when its deadline comes, however few.
struct ShortReplyCase {
    const char* name;
    std::size_t firstPiece;  // bytes of the reply in the first piece (0: all)
    int pauseMs;             // before the rest
    std::size_t cutBytes;    // the reply's last bytes never sent
    int result;
};

void PrintTo(const ShortReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class ShortReply : public OpenLine, public ::testing::WithParamInterface<ShortReplyCase> {};

TEST_P(ShortReply, IsTakenWholeOrFailsAtItsDeadline) {
    const ShortReplyCase& c = GetParam();
    Bytes request{torviq_sim::kRequestHead, kAddress, 6, torviq_sim::kGetDI};
    request.push_back(torviq_sim::Checksum(request.data(), request.size()));
    request.push_back(torviq_sim::kTail);
    Bytes sent = torviq_sim::MakeReply(kAddress, torviq_sim::kGetDI, {0xA4, 0x01});
    sent.resize(sent.size() - c.cutBytes);
    ScriptedModule module(line_, request.size(), InPieces(sent, c.firstPiece, 0, c.pauseMs));
    unsigned char states[16];
    std::memset(states, 0xEE, sizeof states);

    const auto start = std::chrono::steady_clock::now();
    const int result = TORVIQ_GetDeviceDI(device_, kAddress, states);
    const long elapsed = MillisSince(start);
    module.Finish();

    EXPECT_EQ(module.request(), request);
    EXPECT_EQ(result, c.result);
    if (c.result == RESULT_OK) {
        // 0xA4, 0x01: lines 2, 5, 7 and 8 on.
        const unsigned char expected[16] = {0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(states, expected, sizeof states), 0);
    } else {
        EXPECT_EQ(states[0], 0xEE) << "written although the reply failed";
        EXPECT_GE(elapsed, kTimeoutMs + kRestStepMs) << "gave up before the deadline";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ShortReply,
    ::testing::Values(ShortReplyCase{"WholeAtOnce", 0, 0, 0, RESULT_OK},
                      ShortReplyCase{"FirstBytesThenTheRest", 3, 5, 0, RESULT_OK},
                      // Fewer bytes than the terminal waits for are taken at the deadline:
                      // a reply begun is a failed one, not a missing one.
                      ShortReplyCase{"CutShortAfterThreeBytes", 3, 0, 5, RESULT_FAILED},
                      ShortReplyCase{"CutShortAfterItsFirstByte", 1, 0, 7, RESULT_FAILED}),
    [](const ::testing::TestParamInfo<ShortReplyCase>& info) {
        return std::string(info.param.name);
    });

// The line goes down with part of the reply queued: the call reports
// within its time-out, not at once and not never, and writes nothing.
TEST_F(OpenLine, HangUpWhileWaitingForTheRestEndsAtTheDeadline) {
    const Bytes reply = AnalogReply();
    ScriptedModule module(line_, AnalogRequest().size(),
                          {{0, Bytes(reply.begin(), reply.begin() + 10)}, {30, {}}},
                          /*hangUpAtEnd=*/true);

    const auto start = std::chrono::steady_clock::now();
    const int result = ReadAllChannels();
    const long elapsed = MillisSince(start);
    module.Finish();

    // The kernel flushes a terminal's input when it hangs up: the ten bytes
    // may be gone before the link takes them.
    EXPECT_TRUE(result == RESULT_FAILED || result == RESULT_NO_REPLY) << result;
    EXPECT_EQ(values_[0], -1);
    EXPECT_GE(elapsed, kTimeoutMs) << "a hung-up line returned before its time-out";
    EXPECT_LT(elapsed, 20 * kTimeoutMs);
}

}  // namespace
}  // namespace linux_tests
