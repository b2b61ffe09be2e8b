// The address map, how each faulty module delivers its reply, and the
// scheduling of reply bytes on the line.
#include "module_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "reply_scheduler.h"
#include "test_bytes.h"

namespace torviq_sim {
namespace {

// Checks which behaviour an address has, in what pieces a behaviour delivers a reply, and when
// scheduled bytes fall due. Deliver and CModuleLine::Handle turn a reply or request into pieces
// with delays in milliseconds; CReplyScheduler takes such pieces with a clock value in
// microseconds. The scheduler tests pass the clock in as plain numbers, so they need no sleeping
// and their results are exact. Order matters inside them: TakeDue removes the bytes it returns,
// and a paced Schedule starts behind what was scheduled before.
TEST(AddressMapTest, DocumentedAddresses) {
    struct Case {
        uint8_t address;
        Behaviour behaviour;
    };
    // Both sides of the range borders are listed: 0x00 and 0x20 lie just outside the healthy
    // range, 0xEF and 0xFA just outside the faulty one.
    const Case cases[] = {
        {0x00, Behaviour::kNotSimulated}, {0x01, Behaviour::kHealthy},
        {0x1F, Behaviour::kHealthy},      {0x20, Behaviour::kNotSimulated},
        {0xEF, Behaviour::kNotSimulated}, {0xF0, Behaviour::kSilent},
        {0xF1, Behaviour::kCutOff},       {0xF2, Behaviour::kWrongChecksum},
        {0xF3, Behaviour::kWrongLength},  {0xF4, Behaviour::kExtraByte},
        {0xF5, Behaviour::kLate},         {0xF6, Behaviour::kNoise},
        {0xF7, Behaviour::kSlow},         {0xF8, Behaviour::kHangUp},
        {0xF9, Behaviour::kFlood},        {0xFA, Behaviour::kNotSimulated},
        {0xFF, Behaviour::kNotSimulated},
    };
    for (const Case& c : cases) {
        // The cast makes a failure print a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(BehaviourOf(c.address), c.behaviour) << int(c.address);
    }
}

TEST(AddressMapTest, EachKindHasOneRowAndEachAddressAtMostOne) {
    std::set<Behaviour> behaviours;
    for (const ModuleKind& kind : ModuleKinds()) {
        // insert reports false for a behaviour already seen, so a second row for it fails here.
        EXPECT_TRUE(behaviours.insert(kind.behaviour).second) << kind.name;
        // Compares addresses, not contents: KindOf must hand out the table's own row, not a copy.
        EXPECT_EQ(&KindOf(kind.behaviour), &kind) << kind.name;
    }
    // Counts on the enumerators running from 0 without gaps and on kFlood being the last. A
    // behaviour added after kFlood must be named here instead.
    EXPECT_EQ(behaviours.size(), static_cast<size_t>(Behaviour::kFlood) + 1);
    // An int, because a uint8_t would wrap from 0xFF to 0x00 and the loop would not end.
    for (int address = 0; address <= 0xFF; ++address) {
        const auto rows = std::count_if(
            ModuleKinds().begin(), ModuleKinds().end(), [address](const ModuleKind& kind) {
                return address >= kind.firstAddress && address <= kind.lastAddress;
            });
        // Overlapping ranges fail, while an address that no range holds passes.
        EXPECT_LE(rows, 1) << address;
    }
    EXPECT_EQ(AddressText(KindOf(0x05)), "0x01-0x1F");
    EXPECT_EQ(AddressText(KindOf(0xF3)), "0xF3");
    EXPECT_EQ(AddressText(KindOf(0x40)), "any other");
}

// Each piece as "delay:bytes".
std::vector<std::string> Describe(const std::vector<Piece>& pieces) {
    std::vector<std::string> text;
    for (const Piece& piece : pieces) {
        // The delay is shown as the piece holds it, not added up: the slow module gives 25, 25, 25
        // and not 25, 50, 75.
        text.push_back(std::to_string(piece.delayMs) + ":" + ToHex(piece.bytes));
    }
    return text;
}

struct DeliveryCase {
    const char* name;
    Behaviour behaviour;
    std::vector<std::string> pieces;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DeliveryCase& c, std::ostream* out) {
    *out << c.name;
}

class DeliveryTest : public ::testing::TestWithParam<DeliveryCase> {};

// The GET_DA reply 5A 01 08 30 20 03 DA 24 as each module sends it.
TEST_P(DeliveryTest, SendsTheDocumentedBytes) {
    // The two values differ so that the expected texts tell them apart: 700 is the late module's
    // delay, 25 the gap between the slow module's pieces.
    const LineTiming timing{700, 25};
    EXPECT_EQ(Describe(Deliver(GetParam().behaviour, Hex("5A 01 08 30 20 03 DA 24"), timing)),
              GetParam().pieces);
}

// The checksum is the low byte of the sum of the bytes before it plus the tail 0x24:
// 5A+01+08+30+20+03+24 gives DA. DB is therefore off by one in WrongChecksum, but right in
// WrongLength and ExtraByte, where the length byte 09 adds one. The flood has a test of its own
// below, as its bytes do not derive from the reply.
INSTANTIATE_TEST_SUITE_P(
    Behaviours, DeliveryTest,
    ::testing::Values(
        DeliveryCase{"Healthy", Behaviour::kHealthy, {"0:5A 01 08 30 20 03 DA 24"}},
        DeliveryCase{"NotSimulated", Behaviour::kNotSimulated, {}},
        DeliveryCase{"Silent", Behaviour::kSilent, {}},
        DeliveryCase{"CutOff", Behaviour::kCutOff, {"0:5A 01 08"}},
        DeliveryCase{"WrongChecksum", Behaviour::kWrongChecksum, {"0:5A 01 08 30 20 03 DB 24"}},
        // Only the length byte is wrong: the checksum matches the bytes sent.
        DeliveryCase{"WrongLength", Behaviour::kWrongLength, {"0:5A 01 09 30 20 03 DB 24"}},
        // A well-formed 9-byte frame, where 8 bytes are expected.
        DeliveryCase{"ExtraByte", Behaviour::kExtraByte, {"0:5A 01 09 30 20 03 00 DB 24"}},
        DeliveryCase{"Late", Behaviour::kLate, {"700:5A 01 08 30 20 03 DA 24"}},
        DeliveryCase{"Noise", Behaviour::kNoise, {"0:00 FF 55 5A 01 08 30 20 03 DA 24"}},
        DeliveryCase{"Slow", Behaviour::kSlow, {"0:5A 01", "25:08 30", "25:20 03", "25:DA 24"}},
        // What goes out before the line goes down (see ModuleLineTest).
        DeliveryCase{"HangUp", Behaviour::kHangUp, {"0:5A 01 08"}}),
    [](const ::testing::TestParamInfo<DeliveryCase>& info) { return info.param.name; });

TEST(ModuleLineTest, AnswersOnlySimulatedAddresses) {
    CModuleLine line;
    Response response = line.Handle(Request(0x20, kGetDI));
    EXPECT_EQ(response.behaviour, Behaviour::kNotSimulated);
    EXPECT_FALSE(response.accepted);
    EXPECT_TRUE(response.pieces.empty());

    response = line.Handle(Request(0x03, kGetDI));
    EXPECT_TRUE(response.accepted);
    EXPECT_EQ(Describe(response.pieces),
              Describe({{0, MakeReply(0x03, kGetDI, {0x03 ^ 0xA5, 0x03})}}));
}

TEST(ModuleLineTest, ModulesHoldTheirOwnState) {
    CModuleLine line;
    line.Handle(Request(0x01, kSetDA, {0x02, 0x20, 0x03}));
    // A faulty module still acts on what it receives.
    line.Handle(Request(0xF5, kSetDA, {0x02, 0x11, 0x00}));
    // The payload is channel, low byte, high byte: 0x20 + 0x03 * 256 = 800.
    EXPECT_EQ(line.Module(0x01).AnalogOutput(0x02), 800);
    EXPECT_EQ(line.Module(0xF5).AnalogOutput(0x02), 0x11);
    EXPECT_EQ(line.Module(0x02).AnalogOutput(0x02), 0);
}

TEST(ModuleLineTest, ReportsWhyASimulatedModuleDidNotAnswer) {
    CModuleLine line;
    Response response = line.Handle(Request(0x01, 0x77));
    // Tells this refusal from an address nobody answers: the behaviour is that of a simulated
    // module, and the reason says what was wrong with the request.
    EXPECT_EQ(response.behaviour, Behaviour::kHealthy);
    EXPECT_FALSE(response.accepted);
    EXPECT_EQ(response.reason, "unknown command");
    EXPECT_TRUE(response.pieces.empty());
}

TEST(ModuleLineTest, OnlyTheHangUpModuleTakesTheLineDown) {
    CModuleLine line;
    for (uint8_t address : {0x01, 0xF1, 0xF5, 0xF8, 0xF9}) {
        const Response response = line.Handle(Request(address, kGetDI));
        // Accepted means that the module took the request, not that its reply arrives whole or in
        // time.
        EXPECT_TRUE(response.accepted) << int(address);
        EXPECT_EQ(response.hangUp, address == 0xF8) << int(address);
    }
}

TEST(ModuleLineTest, FloodModuleSendsItsCountOfRepeatableBytesInsteadOfItsReply) {
    LineTiming timing;
    timing.floodBytes = 5000;
    CModuleLine line(timing);
    const Response response = line.Handle(Request(0xF9, kGetDI));
    // An ASSERT, because the lines below index the first piece.
    ASSERT_EQ(response.pieces.size(), 1u);
    EXPECT_EQ(response.pieces[0].delayMs, 0);
    EXPECT_EQ(response.pieces[0].bytes, FloodBytes(5000));
    // Two calls must agree, so that a receiver's bytes can be compared with a flood made afresh.
    EXPECT_EQ(FloodBytes(5000), FloodBytes(5000));
    // Random, not a pattern: every byte value turns up.
    std::vector<bool> seen(256, false);
    for (uint8_t byte : FloodBytes(5000)) seen[byte] = true;
    // Among 5000 random bytes a given value is missing with a chance of about 3 in a billion, and
    // since the bytes repeat from call to call the result does not vary between runs.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
    EXPECT_EQ(LineTiming().floodBytes, 1u << 20);
}

TEST(ReplySchedulerTest, WireTimeIsTenBitsPerByteRoundedUp) {
    struct Case {
        size_t bytes;
        long baud;
        int64_t us;
    };
    // Rounding is done once, on the whole time: 14 bytes at 9600 baud are 140 bits or 14583.3 us,
    // so 14584, and not 14 times the 1042 of a single byte, which would be 14588.
    const Case cases[] = {
        {1, 0, 0},       {1, -9600, 0},      {1, 9600, 1042},      {14, 9600, 14584},
        {1, 115200, 87}, {14, 115200, 1216}, {255, 115200, 22136}, {1, 1000, 10000},
        {0, 115200, 0},  {3, 1000000, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WireTimeUs(c.bytes, c.baud), c.us) << c.bytes << " bytes at " << c.baud;
    }
}

TEST(ReplySchedulerTest, UnpacedPiecesFallDueAfterTheirDelays) {
    CReplyScheduler scheduler;
    scheduler.Schedule({{0, Hex("5A 01")}, {25, Hex("08 30")}, {25, Hex("DA 24")}}, 1000000, 0);
    EXPECT_EQ(ToHex(scheduler.TakeDue(1000000)), "5A 01");
    EXPECT_EQ(scheduler.NextDueUs(), 1025000);
    EXPECT_TRUE(scheduler.TakeDue(1024999).empty());
    // The clock may jump past several due times; one call then returns the pieces joined, in
    // order.
    EXPECT_EQ(ToHex(scheduler.TakeDue(1060000)), "08 30 DA 24");
    EXPECT_TRUE(scheduler.Empty());
}

TEST(ReplySchedulerTest, LateReplyLetsLaterRepliesGoFirst) {
    CReplyScheduler scheduler;
    // Due at 1500 ms = 1500000 us. Without pacing it does not hold the line, so the reply
    // scheduled after it is due at 10000 already.
    scheduler.Schedule({{1500, Hex("5A F5")}}, 0, 0);
    scheduler.Schedule({{0, Hex("5A 01")}}, 10000, 0);
    EXPECT_EQ(ToHex(scheduler.TakeDue(10000)), "5A 01");
    EXPECT_EQ(ToHex(scheduler.TakeDue(1500000)), "5A F5");
}

TEST(ReplySchedulerTest, PacedBytesTakeTheirTimeAndRepliesQueueBehindEachOther) {
    CReplyScheduler scheduler;
    // At 10000 baud a byte takes 1000 us, so these are due at 1000, 2000 and 3000. The next reply
    // starts at 3000 and not at its own 500, which puts its byte at 4000.
    scheduler.Schedule({{0, Hex("01 02 03")}}, 0, 10000);
    scheduler.Schedule({{0, Hex("04")}}, 500, 10000);  // line busy until 3000
    EXPECT_TRUE(scheduler.TakeDue(999).empty());       // the first byte is still on the wire
    EXPECT_EQ(ToHex(scheduler.TakeDue(1000)), "01");
    EXPECT_EQ(ToHex(scheduler.TakeDue(2999)), "02");
    EXPECT_EQ(ToHex(scheduler.TakeDue(3000)), "03");
    EXPECT_EQ(scheduler.NextDueUs(), 4000);
    EXPECT_EQ(ToHex(scheduler.TakeDue(4000)), "04");
    EXPECT_TRUE(scheduler.Empty());
}

TEST(ReplySchedulerTest, BytesOfDifferentRepliesGoOutInDueOrderEarlierScheduledFirstOnATie) {
    CReplyScheduler scheduler;
    scheduler.Schedule({{0, Hex("01 02 03")}}, 0, 10000);  // due 1000, 2000, 3000
    // With a rate of 0 this reply does not queue behind the paced one and is due at 1500, between
    // 01 and 02.
    scheduler.Schedule({{0, Hex("AA")}}, 1500, 0);
    scheduler.Schedule({{0, Hex("BB")}}, 2000, 0);  // the same time as 02
    EXPECT_EQ(scheduler.NextDueUs(), 1000);
    // One late call must merge the replies byte by byte. Taking them reply by reply would give 01
    // 02 03 AA BB.
    EXPECT_EQ(ToHex(scheduler.TakeDue(5000)), "01 AA 02 BB 03");
    EXPECT_TRUE(scheduler.Empty());
}

TEST(ReplySchedulerTest, ALongPacedReplyComesOutWholeAndInOrderAStepAtATime) {
    Bytes reply(1000);
    // Multiplying by 7 makes neighbours differ and repeats a value only after 256 bytes, so lost
    // or swapped bytes show up.
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i * 7);
    CReplyScheduler scheduler;
    scheduler.Schedule({{0, reply}}, 0, 1000000);
    Bytes sent;
    for (int64_t now = 0; !scheduler.Empty(); now += 25) {
        const Bytes due = scheduler.TakeDue(now);
        // A byte takes 10 us at this rate, so a step of 25 us covers two or three due times: 10
        // and 20 by 25, then 30, 40 and 50 by 50.
        EXPECT_LE(due.size(), 3u);
        sent.insert(sent.end(), due.begin(), due.end());
    }
    EXPECT_EQ(sent, reply);
}

// At 115200 baud a byte takes 86.8 us: every byte falls due once its stop
// bit is in, counted from the reply's start, so the rounding of one byte
// time never adds up over a long reply, and none is due early.
TEST(ReplySchedulerTest, PacedBytesFallDueAtTheExactRateWithoutDrift) {
    const long baud = 115200;
    CReplyScheduler scheduler;
    // The piece starts at 1000 us plus its delay of 2 ms, that is at 3000.
    scheduler.Schedule({{2, Bytes(255, 0x5A)}}, 1000, baud);
    const int64_t start = 1000 + 2000;
    for (size_t i = 0; i < 255; ++i) {
        const double exact = static_cast<double>(start) + (i + 1) * 1e7 / baud;
        const int64_t due = scheduler.NextDueUs();
        EXPECT_GE(static_cast<double>(due), exact) << "byte " << i;
        // Less than one microsecond late means rounded up from the exact time. Adding a rounded 87
        // us per byte would end at 22185 us after 255 bytes instead of 22136.
        EXPECT_LT(static_cast<double>(due), exact + 1) << "byte " << i;
        // Must come before the call below, which removes the byte and moves NextDueUs on to the
        // next one.
        EXPECT_TRUE(scheduler.TakeDue(due - 1).empty()) << "byte " << i;
        EXPECT_EQ(scheduler.TakeDue(due).size(), 1u) << "byte " << i;
    }
    EXPECT_TRUE(scheduler.Empty());
    // The next reply waits for the line: it starts when the last byte is in.
    scheduler.Schedule({{0, Hex("01")}}, start, baud);
    // The scheduler is empty by now but still knows when the line is free, even though the clock
    // given is back at the start: 3000 + 22136 + 87 = 25223.
    EXPECT_EQ(scheduler.NextDueUs(), start + WireTimeUs(255, baud) + WireTimeUs(1, baud));
}

}  // namespace
}  // namespace torviq_sim
