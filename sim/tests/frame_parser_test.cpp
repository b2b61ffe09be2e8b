// Splitting the received byte stream into request frames, with resync.
#include "frame_parser.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace torviq_sim {
namespace {

// The frames found and the bytes dropped, as hex, in order.
struct Outcome {
    std::vector<std::string> frames;
    std::vector<std::string> dropped;
};

Outcome Collect(const std::vector<ParsedItem>& items, Outcome outcome = {}) {
    for (const ParsedItem& item : items) {
        (item.isFrame ? outcome.frames : outcome.dropped).push_back(ToHex(item.bytes));
    }
    return outcome;
}

TEST(FrameChecksumTest, MatchesKnownFrames) {
    EXPECT_EQ(Checksum(nullptr, 0), 0x24);
    EXPECT_EQ(Checksum(Hex("A5 01 06 00").data(), 4), 0xD0);
    EXPECT_EQ(Checksum(Hex("A5 03 06 21").data(), 4), 0xF3);
    EXPECT_EQ(ToHex(MakeReply(0x01, 0x31, {})), "5A 01 06 31 B6 24");
    EXPECT_EQ(ToHex(MakeReply(0x01, 0x30, Hex("20 03"))), "5A 01 08 30 20 03 DA 24");
}

struct StreamCase {
    const char* name;
    const char* stream;
    std::vector<std::string> frames;
    std::vector<std::string> dropped;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

class FrameParserStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FrameParserStreamTest, FindsFramesAndDropsTheRest) {
    const StreamCase& c = GetParam();
    const Bytes stream = Hex(c.stream);
    CFrameParser parser;
    Outcome outcome = Collect(parser.Feed(stream.data(), stream.size()));
    EXPECT_EQ(outcome.frames, c.frames);
    EXPECT_EQ(outcome.dropped, c.dropped);
    EXPECT_EQ(parser.Pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameParserStreamTest,
    ::testing::Values(
        StreamCase{"OneFrame", "A5 01 06 00 D0 24", {"A5 01 06 00 D0 24"}, {}},
        StreamCase{"TwoFramesBackToBack",
                   "A5 01 06 00 D0 24 A5 01 09 31 02 20 03 29 24",
                   {"A5 01 06 00 D0 24", "A5 01 09 31 02 20 03 29 24"},
                   {}},
        StreamCase{
            "NoiseBeforeFrame", "00 24 5A A5 03 06 21 F3 24", {"A5 03 06 21 F3 24"}, {"00 24 5A"}},
        StreamCase{"WrongChecksumDropped",
                   "A5 01 06 00 D1 24 A5 03 06 21 F3 24",
                   {"A5 03 06 21 F3 24"},
                   {"A5 01 06 00 D1 24"}},
        StreamCase{"WrongTailDropped", "A5 01 06 00 D0 23", {}, {"A5 01 06 00 D0 23"}},
        StreamCase{"LengthBelowSixDropsUpToNextHead",
                   "A5 01 05 A5 01 06 00 D0 24",
                   {"A5 01 06 00 D0 24"},
                   {"A5 01 05"}},
        // A stray head byte makes a candidate that swallows the start of the
        // real frame; dropping it only up to the next head finds the frame.
        StreamCase{"StrayHeadInsideCandidate",
                   "A5 00 06 A5 02 06 21 F2 24",
                   {"A5 02 06 21 F2 24"},
                   {"A5 00 06"}},
        // Head and tail values may occur inside a frame.
        StreamCase{"HeadAndTailValuesInPayload",
                   "A5 01 09 31 A5 24 A5 72 24",
                   {"A5 01 09 31 A5 24 A5 72 24"},
                   {}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(FrameParserTest, FrameSplitAcrossFeedsIsJoined) {
    const Bytes frame = Hex("A5 01 09 31 02 20 03 29 24");
    CFrameParser parser;
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        EXPECT_TRUE(parser.Feed(&frame[i], 1).empty()) << "after byte " << i;
    }
    Outcome outcome = Collect(parser.Feed(&frame.back(), 1));
    EXPECT_EQ(outcome.frames, std::vector<std::string>{ToHex(frame)});
}

TEST(FrameParserTest, FlushDropsIncompleteFrameAndRescuesFrameInsideIt) {
    // A corrupt length byte (0x40) promises more bytes than ever come; the
    // good frame after it is found once the line goes quiet.
    const Bytes stream = Hex("A5 01 40 A5 02 06 21 F2 24");
    CFrameParser parser;
    Outcome outcome = Collect(parser.Feed(stream.data(), stream.size()));
    EXPECT_TRUE(outcome.frames.empty());
    EXPECT_EQ(parser.Pending(), stream.size());
    outcome = Collect(parser.Flush(), outcome);
    EXPECT_EQ(outcome.frames, std::vector<std::string>{"A5 02 06 21 F2 24"});
    EXPECT_EQ(outcome.dropped, std::vector<std::string>{"A5 01 40"});
    EXPECT_EQ(parser.Pending(), 0u);
}

TEST(FrameParserTest, FlushDropsEveryIncompleteCandidate) {
    const Bytes stream = Hex("A5 01 09 A5 02 08");
    CFrameParser parser;
    parser.Feed(stream.data(), stream.size());
    Outcome outcome = Collect(parser.Flush());
    EXPECT_TRUE(outcome.frames.empty());
    EXPECT_EQ(outcome.dropped, (std::vector<std::string>{"A5 01 09", "A5 02 08"}));
    EXPECT_EQ(parser.Pending(), 0u);
}

}  // namespace
}  // namespace torviq_sim
