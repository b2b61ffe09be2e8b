// The Telnet reader and the data escape: data bytes come out unaltered (a
// doubled 0xFF as one, CR as it is), every command once, in order, however
// the stream is split across reads.
#include "link/telnet_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "link/telnet.h"
#include "link/telnet_output.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

// The events as text: "WILL 44", "SB 44: 65 00 00 25 80".
class CEventLog : public CTelnetEvents {
public:
    void OnNegotiation(std::uint8_t verb, std::uint8_t option) override {
        const char* name = verb == kWill   ? "WILL"
                           : verb == kWont ? "WONT"
                           : verb == kDo   ? "DO"
                                           : "DONT";
        events.push_back(std::string(name) + " " + std::to_string(option));
    }
    // The option is written in decimal and the payload in hex, after the doubled 0xFF has been
    // undone. An empty payload leaves just "SB 24:".
    void OnSubnegotiation(std::uint8_t option, const std::uint8_t* payload, int length) override {
        std::string text = "SB " + std::to_string(option) + ":";
        for (int i = 0; i < length; ++i) {
            // Holds a space, two digits and the terminating zero, exactly four characters.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", payload[i]);
            text += hex;
        }
        events.push_back(text);
    }
    // Both handlers append to this one list, so comparing it checks the order of the events across
    // the two kinds too.
    std::vector<std::string> events;
};

struct Decoded {
    Bytes data;
    std::vector<std::string> events;
};

// Feeds stream in the pieces that `cuts` (ascending offsets) make, each
// piece decoded in place as a link does.
Decoded Decode(const Bytes& stream, const std::vector<std::size_t>& cuts) {
    // One reader and one log serve all the pieces, so a command begun in one piece can be
    // completed by the next.
    CTelnetReader reader;
    CEventLog log;
    Decoded decoded;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    // The end of the stream closes the last piece; without cuts the whole stream is one piece. A
    // cut at 3 in nine bytes gives the offsets 0 to 2 and 3 to 8.
    ends.push_back(stream.size());
    for (const std::size_t end : ends) {
        Bytes piece(stream.begin() + static_cast<long>(from),
                    stream.begin() + static_cast<long>(end));
        // Input and output are the same buffer. Feed() returns how many data bytes it left at the
        // front; what lies behind them is remains of the input and must not be copied.
        const int data =
            reader.Feed(piece.data(), static_cast<int>(piece.size()), piece.data(), log);
        decoded.data.insert(decoded.data.end(), piece.begin(), piece.begin() + data);
        from = end;
    }
    decoded.events = log.events;
    return decoded;
}

// A stream with the data and the events it must give. The name also becomes part of the test's
// name, so it has to stay unique once its punctuation is replaced.
struct ReaderCase {
    const char* name;
    Bytes stream;
    Bytes data;
    std::vector<std::string> events;
};

// In the bytes, 0xFF starts a command: 0xFB to 0xFE are WILL, WONT, DO and DONT, each followed by
// an option, and 0xFA up to 0xFF 0xF0 encloses a subnegotiation. In the third case 0xFF 0xFB 0x2C
// becomes "WILL 44" and 0xFF 0xFE 0x18 "DONT 24", which leaves 01 02 03 as data.
const ReaderCase kReaderCases[] = {
    {"plain data, CR and NUL untouched",
     {0x5A, 0x0D, 0x00, 0x0D, 0x0A, 0x24},
     {0x5A, 0x0D, 0x00, 0x0D, 0x0A, 0x24},
     {}},
    {"doubled 0xFF is one data byte",
     {0x5A, 0xFF, 0xFF, 0x24, 0xFF, 0xFF, 0xFF, 0xFF},
     {0x5A, 0xFF, 0x24, 0xFF, 0xFF},
     {}},
    {"negotiations between data",
     {0x01, 0xFF, 0xFB, 0x2C, 0x02, 0xFF, 0xFE, 0x18, 0x03},
     {0x01, 0x02, 0x03},
     {"WILL 44", "DONT 24"}},
    {"all four verbs",
     {0xFF, 0xFB, 0x00, 0xFF, 0xFC, 0x01, 0xFF, 0xFD, 0x03, 0xFF, 0xFE, 0xFF},
     {},
     {"WILL 0", "WONT 1", "DO 3", "DONT 255"}},
    {"subnegotiation with a doubled 0xFF in it",
     {0x11, 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xF0, 0x22},
     {0x11, 0x22},
     {"SB 44: 65 00 00 FF"}},
    {"subnegotiation of data bytes that look like commands",
     {0xFF, 0xFA, 0x2C, 0x6B, 0xFB, 0xF0, 0xFF, 0xF0},
     {},
     {"SB 44: 6B FB F0"}},
    {"empty subnegotiation", {0xFF, 0xFA, 0x18, 0xFF, 0xF0, 0x41}, {0x41}, {"SB 24:"}},
    {"NOP, GA, DM, break and a non-command are dropped",
     {0x41, 0xFF, 0xF1, 0xFF, 0xF9, 0xFF, 0xF2, 0xFF, 0xF3, 0xFF, 0x07, 0x42},
     {0x41, 0x42},
     {}},
    {"subnegotiation cut by a command: dropped, the command taken",
     {0xFF, 0xFA, 0x2C, 0x65, 0x01, 0xFF, 0xFD, 0x2C, 0x43},
     {0x43},
     {"DO 44"}},
    {"a stray SE is dropped", {0xFF, 0xF0, 0x44}, {0x44}, {}},
};

class ReaderCaseTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCaseTest, WholeAndEverySplitGiveTheSame) {
    const ReaderCase& c = GetParam();
    const Decoded whole = Decode(c.stream, {});
    EXPECT_EQ(whole.data, c.data);
    EXPECT_EQ(whole.events, c.events);
    // Every cut into two reads, and every byte in a read of its own.
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
        // The cuts run from 1 to size - 1, so neither piece is empty. Some fall between a 0xFF and
        // the byte that gives it its meaning, which the reader has to remember from one read to
        // the next.
        const Decoded split = Decode(c.stream, {cut});
        EXPECT_EQ(split.data, c.data) << "cut at " << cut;
        EXPECT_EQ(split.events, c.events) << "cut at " << cut;
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) everyByte.push_back(cut);
    const Decoded bytewise = Decode(c.stream, everyByte);
    EXPECT_EQ(bytewise.data, c.data);
    EXPECT_EQ(bytewise.events, c.events);
}

INSTANTIATE_TEST_SUITE_P(Telnet, ReaderCaseTest, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "plain data, CR" becomes "plain_data__CR".
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 // The cast is needed because std::isalnum is undefined for
                                 // negative values, which a plain char may hold.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

TEST(TelnetReader, DropsASubnegotiationTooLongForItsRoom) {
    Bytes stream = {0xFF, 0xFA, 0x2C};
    // One payload byte more than there is room for. The whole subnegotiation must vanish rather
    // than arrive shortened, while the 0x55 and the short one after it show that the reader
    // recovers at the end mark and carries nothing over.
    stream.insert(stream.end(), kMaxSubnegotiation + 1, 0x01);
    stream.insert(stream.end(), {0xFF, 0xF0, 0x55, 0xFF, 0xFA, 0x2C, 0x64, 0xFF, 0xF0});
    const Decoded decoded = Decode(stream, {});
    EXPECT_EQ(decoded.data, Bytes({0x55}));
    EXPECT_EQ(decoded.events, std::vector<std::string>({"SB 44: 64"}));
}

TEST(TelnetReader, ResetForgetsACommandBegun) {
    CTelnetReader reader;
    CEventLog log;
    // Ends in the middle of a subnegotiation, with one payload byte already taken.
    Bytes first = {0x41, 0xFF, 0xFA, 0x2C, 0x65};
    reader.Feed(first.data(), static_cast<int>(first.size()), first.data(), log);
    reader.Reset();
    Bytes second = {0x42, 0xF0};
    // After Reset() both bytes are plain data, 0xF0 too, as no 0xFF precedes it. A reader still
    // inside the subnegotiation would swallow them as payload and return 0.
    EXPECT_EQ(reader.Feed(second.data(), 2, second.data(), log), 2);
    EXPECT_EQ(second, Bytes({0x42, 0xF0}));
    EXPECT_TRUE(log.events.empty());
}

TEST(TelnetData, EscapeDoublesEvery0xFFAndNothingElse) {
    const struct {
        Bytes data;
        Bytes stream;
    } kCases[] = {
        {{}, {}},
        {{0xA5, 0x01, 0x06, 0x21, 0x0D, 0x24}, {0xA5, 0x01, 0x06, 0x21, 0x0D, 0x24}},
        {{0xFF}, {0xFF, 0xFF}},
        {{0xA5, 0xFF, 0xFF, 0x0D, 0x0A, 0xFF},
         {0xA5, 0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x0A, 0xFF, 0xFF}},
    };
    for (const auto& c : kCases) {
        // Escaping at most doubles the length. The extra byte gives even the empty case a buffer
        // to point to.
        Bytes out(2 * c.data.size() + 1);
        const int written = EscapeData(c.data.data(), static_cast<int>(c.data.size()), out.data());
        out.resize(static_cast<std::size_t>(written));
        EXPECT_EQ(out, c.stream);
    }
}

TEST(TelnetData, EscapedDataReadsBackUnalteredInRandomPieces) {
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(2217);
    for (int round = 0; round < 200; ++round) {
        Bytes data(random() % 300);
        // Many 0xFF and CR among the bytes.
        for (std::uint8_t& byte : data) {
            // A quarter of the bytes are 0xFF and a quarter CR, the rest random, so that cuts
            // often fall inside a doubled 0xFF.
            const unsigned pick = random() % 4;
            byte = pick == 0 ? 0xFF : pick == 1 ? 0x0D : static_cast<std::uint8_t>(random());
        }
        Bytes stream(2 * data.size());
        stream.resize(static_cast<std::size_t>(
            EscapeData(data.data(), static_cast<int>(data.size()), stream.data())));
        std::vector<std::size_t> cuts;
        // Pieces are one to seven bytes long, apart from the first, which is one byte. The offsets
        // ascend, as Decode() needs, and an empty stream gets no cuts.
        for (std::size_t at = 1; at < stream.size(); at += 1 + random() % 7) cuts.push_back(at);
        const Decoded decoded = Decode(stream, cuts);
        ASSERT_EQ(decoded.data, data) << "round " << round;
        // An event here would mean that half of a doubled 0xFF had been taken for the start of a
        // command.
        EXPECT_TRUE(decoded.events.empty());
    }
}

TEST(TelnetOutput, SubnegotiationDoublesItsPayload0xFFAndRefusesWhatDoesNotFit) {
    CTelnetOutput output;
    const std::uint8_t payload[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    // Five payload bytes become twelve on the line: three to open, three unchanged, two doubled
    // 0xFF and two to close.
    ASSERT_TRUE(output.AppendSubnegotiation(kComPort, payload, sizeof payload));
    EXPECT_EQ(Bytes(output.Bytes(), output.Bytes() + output.Length()),
              Bytes({0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}));
    output.Clear();
    Bytes filler(CTelnetOutput::kCapacity - 2, 0x00);
    ASSERT_TRUE(output.Append(filler.data(), static_cast<int>(filler.size())));
    // Two bytes are free and a command needs three. It has to be refused whole, with the length
    // unchanged: a command cut short would make the peer read the next bytes as part of it.
    EXPECT_FALSE(output.AppendCommand(kDont, 24));
    EXPECT_EQ(output.Length(), CTelnetOutput::kCapacity - 2);
}

}  // namespace
