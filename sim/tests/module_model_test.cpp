// A healthy module: the documented values, what commands change, and the
// requests it does not take.
#include "module_model.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace torviq_sim {
namespace {

// Drives CModuleModel with request frames and compares the reply frames, or checks that a request
// is refused. Answer returns whether it took the request and hands back the reply and the reason
// for a refusal through its last two arguments. The table tests build a new module for each case,
// so cases cannot affect one another; the round-trip fixture keeps one module during a test, so
// that a later request sees what an earlier one set.
struct AnswerCase {
    const char* name;
    Bytes request;
    const char* reply;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class FreshModuleTest : public ::testing::TestWithParam<AnswerCase> {};

// What a module answers before anything has been set, from the documented
// functions of its address and channel.
TEST_P(FreshModuleTest, AnswersDocumentedValues) {
    const AnswerCase& c = GetParam();
    // The module takes its address from the request, so a case states it in one place.
    CModuleModel module(c.request[kAddressByte]);
    Bytes reply;
    std::string reason;
    // Ends the case on a refusal, with the module's reason in the message, before the reply is
    // compared.
    ASSERT_TRUE(module.Answer(c.request, reply, reason)) << reason;
    EXPECT_EQ(ToHex(reply), c.reply);
}

// Words go low byte first: 1001 = 0x03E9 is sent as E9 03. A reading reply is 7 bytes plus 2 per
// channel, so four channels give the length 0F and one gives 09. Commands that set something are
// answered by a bare 6-byte frame without data.
INSTANTIATE_TEST_SUITE_P(
    Commands, FreshModuleTest,
    ::testing::Values(
        // wordA 1001, wordB 2001, wordC 0xFF01; settings 01 80 FF.
        AnswerCase{"GetInfo", Request(0x01, kGetInfo),
                   "5A 01 0F 00 E9 03 D1 07 01 FF 01 80 FF D2 24"},
        AnswerCase{"GetDOAllClear", Request(0x02, kGetDO), "5A 02 08 10 00 00 98 24"},
        // Lines 0-7 = 0x02 ^ 0xA5 = 0xA7, lines 8-15 = 0x02.
        AnswerCase{"GetDI", Request(0x02, kGetDI), "5A 02 08 21 A7 02 52 24"},
        AnswerCase{"GetDAUnset", Request(0x01, kGetDA, {0x07}), "5A 01 08 30 00 00 B7 24"},
        // 1000, 1257, 1514, 1771 for channels 0-3 of module 1.
        AnswerCase{"ReadAD", Request(0x01, kReadAD, {0x00, 0x03}),
                   "5A 01 0F 60 00 E8 03 E9 04 EA 05 EB 06 A6 24"},
        // Channel 255 of module 3: 3000 + 65535 wraps to 2999 = 0x0BB7.
        AnswerCase{"ReadADOneChannelWraps", Request(0x03, kReadAD, {0xFF, 0xFF}),
                   "5A 03 09 60 00 B7 0B AC 24"},
        AnswerCase{"SetInfo", Request(0x01, kSetInfo, {0x10, 0x20, 0x30}), "5A 01 06 01 86 24"},
        AnswerCase{"SetDO", Request(0x02, kSetDO, {0x85, 0x80}), "5A 02 06 11 97 24"},
        AnswerCase{"SetDA", Request(0x01, kSetDA, {0x02, 0x20, 0x03}), "5A 01 06 31 B6 24"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(DocumentedFunctionsTest, CoverTheWholeValueRange) {
    EXPECT_EQ(AnalogInput(1, 127), 1000 + 257 * 127);  // above 32767
    // 31000 + 65535 = 96535, which wraps to 30999 in 16 bits.
    EXPECT_EQ(AnalogInput(0x1F, 255), (31000 + 257 * 255) % 65536);
    EXPECT_EQ(DigitalInputs(0x01), 0x01A4);
    EXPECT_EQ(InitialInfo(0x1F).wordC, 0xFF1F);
}

// Sets a value with one command and reads it back with another.
class ModuleRoundTripTest : public ::testing::Test {
protected:
    // Uses EXPECT because googletest's ASSERT macros need a function returning void. After a
    // refusal the test goes on with whatever reply holds.
    Bytes Exchange(const Bytes& request) {
        Bytes reply;
        std::string reason;
        EXPECT_TRUE(module_.Answer(request, reply, reason)) << reason;
        return reply;
    }
    // googletest builds a new fixture for each test, so settings do not carry over from one test
    // to the next.
    CModuleModel module_{0x05};
};

TEST_F(ModuleRoundTripTest, SettingsReadBackAndWordsStay) {
    Exchange(Request(0x05, kSetInfo, {0x00, 0x7F, 0xFE}));
    // The words still follow from the address, 1005 = 0x03ED, 2005 = 0x07D5 and 0xFF05; just the
    // last three bytes are the ones set.
    EXPECT_EQ(ToHex(Exchange(Request(0x05, kGetInfo))),
              ToHex(MakeReply(0x05, kGetInfo, Hex("ED 03 D5 07 05 FF 00 7F FE"))));
}

TEST_F(ModuleRoundTripTest, DigitalOutputsReadBack) {
    // The order counts: going from all on to fewer shows that a new state replaces the old one
    // instead of being added to it. The middle pair has unequal bytes, so swapping them would
    // show.
    for (const Bytes& states : {Bytes{0xFF, 0xFF}, Bytes{0x01, 0x80}, Bytes{0x00, 0x00}}) {
        Exchange(Request(0x05, kSetDO, states));
        EXPECT_EQ(ToHex(Exchange(Request(0x05, kGetDO))), ToHex(MakeReply(0x05, kGetDO, states)));
    }
}

TEST_F(ModuleRoundTripTest, AnalogOutputsAreHeldPerChannel) {
    Exchange(Request(0x05, kSetDA, {0x00, 0x34, 0x12}));
    Exchange(Request(0x05, kSetDA, {0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(module_.AnalogOutput(0x00), 0x1234);
    // The neighbour of a channel that was set keeps its 0.
    EXPECT_EQ(module_.AnalogOutput(0x01), 0);
    EXPECT_EQ(module_.AnalogOutput(0xFF), 0xFFFF);
    EXPECT_EQ(ToHex(Exchange(Request(0x05, kGetDA, {0xFF}))),
              ToHex(MakeReply(0x05, kGetDA, {0xFF, 0xFF})));
}

TEST(ModuleAnalogRangeTest, LengthByteHoldsOnlyItsLowEightBits) {
    struct Case {
        uint8_t first, last;
        size_t length;
    };
    // The length is 7 + 2 per channel. Channels 0-123 give 255, the largest that fits the length
    // byte; one channel more gives 257, sent as 1, and all 256 channels give 519, sent as 7.
    for (Case c : {Case{0, 123, 255}, Case{0, 124, 257}, Case{1, 125, 257}, Case{0, 255, 519}}) {
        CModuleModel module(0x01);
        Bytes reply;
        std::string reason;
        ASSERT_TRUE(module.Answer(Request(0x01, kReadAD, {c.first, c.last}), reply, reason));
        EXPECT_EQ(reply.size(), c.length);
        EXPECT_EQ(reply[kLengthByte], c.length & 0xFF);
        EXPECT_EQ(reply[5] | (reply[6] << 8), AnalogInput(0x01, c.first));
        // The last value ends just before the checksum and the tail, which are the final two
        // bytes.
        EXPECT_EQ(reply[c.length - 4] | (reply[c.length - 3] << 8), AnalogInput(0x01, c.last));
    }
}

struct RejectCase {
    const char* name;
    Bytes request;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RejectCase& c, std::ostream* out) {
    *out << c.name;
}

class ModuleRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ModuleRejectTest, DoesNotAnswerAndChangesNothing) {
    CModuleModel module(0x01);
    Bytes reply;
    std::string reason;
    EXPECT_FALSE(module.Answer(GetParam().request, reply, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(reply.empty());
    // These three values are what the malformed requests aim at: SetDOShort carries 0xFF,
    // SetDALong names channel 0x02 and SetInfoShort starts with 0x10. A request applied before its
    // length was checked would show here.
    EXPECT_EQ(module.DigitalOutputs(), 0);
    EXPECT_EQ(module.AnalogOutput(0x02), 0);
    EXPECT_EQ(module.Info().byteA, InitialInfo(0x01).byteA);
}

// Payloads are refused both when too short and when too long. A channel range must not run
// backwards, though first and last may be equal, as in ReadADOneChannelWraps.
INSTANTIATE_TEST_SUITE_P(
    Requests, ModuleRejectTest,
    ::testing::Values(RejectCase{"UnknownCommand", Request(0x01, 0x22)},
                      RejectCase{"GetInfoWithPayload", Request(0x01, kGetInfo, {0x00})},
                      RejectCase{"SetDOShort", Request(0x01, kSetDO, {0xFF})},
                      RejectCase{"SetDALong", Request(0x01, kSetDA, {0x02, 0x20, 0x03, 0x00})},
                      RejectCase{"SetInfoShort", Request(0x01, kSetInfo, {0x10, 0x20})},
                      RejectCase{"ReadADReversed", Request(0x01, kReadAD, {0x04, 0x03})}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

}  // namespace
}  // namespace torviq_sim
