// The client's side of an RFC 2217 connection against scripted servers: the
// offers, the port's settings once COM-PORT-OPTION is on, the stage each
// answer of the server leads to, and data passing unaltered meanwhile.
#include "link/rfc2217_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/telnet.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;
using Stage = CRfc2217Session::Stage;

// Takes the pending output and empties it, so each call returns only what was produced since the
// one before. The bytes are copied first because Clear() ends their use.
Bytes Sent(CRfc2217Session& session) {
    CTelnetOutput& output = session.Output();
    Bytes bytes(output.Bytes(), output.Bytes() + output.Length());
    output.Clear();
    return bytes;
}

// Feeds bytes from the server; returns the data bytes.
Bytes Receive(CRfc2217Session& session, Bytes stream) {
    // Input and output are the same buffer: the session strips the Telnet commands in place. This
    // works because the data is never longer than the stream it came from, and the vector is then
    // cut to the returned count.
    const int data = session.Feed(stream.data(), static_cast<int>(stream.size()), stream.data());
    stream.resize(static_cast<std::size_t>(data));
    return stream;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Adds the frame around the payload but does not double a 0xFF inside it. A caller with such a
// byte must write it twice.
Bytes Sub(std::initializer_list<std::uint8_t> payload) {
    return Cat({{kIac, kSb, kComPort}, Bytes(payload), {kIac, kSe}});
}

const Bytes kOffers = {kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPort};
const Bytes kDoComPort = {kIac, kDo, kComPort};
// The settings for 9600 baud, the rate last.
const Bytes kSettings9600 =
    Cat({Sub({2, 8}), Sub({3, 1}), Sub({4, 1}), Sub({5, 1}), Sub({1, 0x00, 0x00, 0x25, 0x80})});
// The rate is four bytes, highest first: 0x2580 is 9600. The server's answer uses the client's
// code plus 100, so 101 acknowledges command 1.
const Bytes kRateAck9600 = Sub({101, 0x00, 0x00, 0x25, 0x80});

// Walks through a whole successful opening. The settings may not go out before the server agrees
// to COM-PORT-OPTION, and the stage stays at kNegotiating until the rate is acknowledged.
TEST(Rfc2217Session, OffersThenSetsThePortOnceComPortIsOnAndIsReadyOnTheRatesAck) {
    CRfc2217Session session;
    session.Start(9600);
    EXPECT_EQ(Sent(session), kOffers);
    EXPECT_EQ(session.CurrentStage(), Stage::kNegotiating);
    EXPECT_TRUE(Receive(session, Cat({{kIac, kDo, kBinary}, {kIac, kWill, kBinary}})).empty());
    EXPECT_TRUE(Sent(session).empty());  // answers to requests are not answered
    Receive(session, kDoComPort);
    EXPECT_EQ(Sent(session), kSettings9600);
    EXPECT_EQ(session.CurrentStage(), Stage::kNegotiating);
    // Framing acknowledged, no acknowledgement of the flow control at all.
    Receive(session, Cat({Sub({102, 8}), Sub({103, 1}), Sub({104, 1}), kRateAck9600}));
    EXPECT_EQ(session.CurrentStage(), Stage::kReady);
    EXPECT_EQ(session.AcknowledgedRate(), 9600u);
    EXPECT_TRUE(Sent(session).empty());
}

// 0xFF is the Telnet command byte, so inside a subnegotiation it has to be doubled, in both
// directions. The acknowledgement carries the doubled form as well and must still match the rate
// asked for.
TEST(Rfc2217Session, ARateWithA0xFFByteIsSentDoubled) {
    CRfc2217Session session;
    session.Start(0x0001C2FF);
    Sent(session);
    Receive(session, kDoComPort);
    const Bytes sent = Sent(session);
    const Bytes rate = Sub({1, 0x00, 0x01, 0xC2, 0xFF, 0xFF});
    ASSERT_GE(sent.size(), rate.size());
    // Looks only at the end of the output, where the rate is, as it is the last setting sent. The
    // size check above keeps the iterator within the vector.
    EXPECT_EQ(Bytes(sent.end() - static_cast<long>(rate.size()), sent.end()), rate);
    Receive(session, Sub({101, 0x00, 0x01, 0xC2, 0xFF, 0xFF}));
    EXPECT_EQ(session.CurrentStage(), Stage::kReady);
}

struct StageCase {
    const char* what;
    Bytes server;  // everything the server sends after the offers
    // The stage after the whole of the server's bytes has been fed, not after the first command
    // that could decide it.
    Stage stage;
};

// The framing rows send the rate's acknowledgement after the wrong setting, to show that it does
// not lift the session to kReady. In the row with another rate, 0x4B00 is 19200 where 9600 was
// asked for. The acknowledgement with a single rate byte is skipped, and the complete one after it
// counts.
const StageCase kStageCases[] = {
    {"no answer at all", {}, Stage::kNegotiating},
    {"COM-PORT-OPTION on, no acknowledgement", kDoComPort, Stage::kNegotiating},
    {"COM-PORT-OPTION refused", {kIac, kDont, kComPort}, Stage::kComPortRefused},
    {"another rate set", Cat({kDoComPort, Sub({101, 0x00, 0x00, 0x4B, 0x00})}),
     Stage::kRateRefused},
    {"rate 0 acknowledged", Cat({kDoComPort, Sub({101, 0, 0, 0, 0})}), Stage::kRateRefused},
    {"7 data bits set", Cat({kDoComPort, Sub({102, 7}), kRateAck9600}), Stage::kFramingRefused},
    {"even parity set", Cat({kDoComPort, Sub({103, 3}), kRateAck9600}), Stage::kFramingRefused},
    {"two stop bits set", Cat({kDoComPort, Sub({104, 2}), kRateAck9600}), Stage::kFramingRefused},
    {"hardware flow control reported: not awaited, not checked",
     Cat({kDoComPort, Sub({105, 3}), kRateAck9600}), Stage::kReady},
    {"a rate acknowledged before it was asked is not taken", Cat({kRateAck9600}),
     Stage::kNegotiating},
    {"COM-PORT-OPTION turned off before the rate's acknowledgement",
     Cat({kDoComPort, {kIac, kDont, kComPort}, kRateAck9600}), Stage::kComPortRefused},
    {"notifications, a signature and a short acknowledgement in between",
     Cat({kDoComPort, Sub({107, 0x30}), Sub({106, 0x60}), Sub({100, 'x', 'y'}), Sub({101, 0x25}),
          kRateAck9600}),
     Stage::kReady},
    {"the server offers COM-PORT-OPTION itself instead",
     {kIac, kWill, kComPort, kIac, kWont, kComPort},
     Stage::kNegotiating},
};

TEST(Rfc2217Session, EachServerAnswerLeadsToItsStage) {
    for (const StageCase& c : kStageCases) {
        SCOPED_TRACE(c.what);
        CRfc2217Session session;
        session.Start(9600);
        Sent(session);
        // None of the server's answers may leak through as data, whatever stage they lead to.
        EXPECT_TRUE(Receive(session, c.server).empty());
        EXPECT_EQ(session.CurrentStage(), c.stage);
    }
}

TEST(Rfc2217Session, OptionsTheLibraryDoesNotUseAreRefusedOnceAndDataFlowsMeanwhile) {
    CRfc2217Session session;
    session.Start(9600);
    Sent(session);
    // Terminal type, window size, echo and a linemode request, offered and
    // demanded, with data, CR and a doubled 0xFF among them.
    const Bytes server = {0x5A, kIac,  kWill, 24,   kIac, kDo, 31,   0x0D, kIac,  kIac,
                          kIac, kWill, kEcho, kIac, kDo,  34,  0x24, kIac, kWill, 24};
    // Four data bytes remain of the twenty: the doubled 0xFF becomes one, and the carriage return
    // passes unchanged.
    EXPECT_EQ(Receive(session, server), Bytes({0x5A, 0x0D, 0xFF, 0x24}));
    // WILL is answered with DONT and DO with WONT, in the order of arrival. Option 24 is offered
    // at both ends of the stream and gets an answer each time.
    EXPECT_EQ(Sent(session), Bytes({kIac, kDont, 24, kIac, kWont, 31, kIac, kDont, kEcho, kIac,
                                    kWont, 34, kIac, kDont, 24}));
    EXPECT_EQ(session.CurrentStage(), Stage::kNegotiating);
}

TEST(Rfc2217Session, StartForgetsTheLastConnection) {
    CRfc2217Session session;
    session.Start(9600);
    // Ends in the middle of a subnegotiation, and the settings this produces are left in the
    // output. Start() must discard both the parser's state and those unsent bytes, or the
    // comparison with kOffers would fail.
    Receive(session, Cat({kDoComPort, kRateAck9600, {kIac, kSb, kComPort, 101}}));
    ASSERT_EQ(session.CurrentStage(), Stage::kReady);
    session.Start(115200);
    EXPECT_EQ(Sent(session), kOffers);
    EXPECT_EQ(session.CurrentStage(), Stage::kNegotiating);
    EXPECT_EQ(session.AcknowledgedRate(), 0u);
    // A half subnegotiation of the old connection is gone: these are data.
    EXPECT_EQ(Receive(session, {0x00, 0x01, 0xC2, 0x00}), Bytes({0x00, 0x01, 0xC2, 0x00}));
}

// Turns each callback into a line of text, with > for sent and < for received, so that the order
// across both directions can be compared as one list.
struct CRecorder : CSessionObserver {
    void OnCommand(bool sent, std::uint8_t verb, std::uint8_t option) override {
        lines.push_back(std::string(sent ? "> " : "< ") + std::to_string(verb) + " " +
                        std::to_string(option));
    }
    // The length leaves out the code itself: the four rate bytes of command 1 appear as 1/4.
    void OnComPortCommand(bool sent, std::uint8_t code, const std::uint8_t*, int length) override {
        lines.push_back(std::string(sent ? "> SB " : "< SB ") + std::to_string(code) + "/" +
                        std::to_string(length));
    }
    std::vector<std::string> lines;
};

// The observer is handed to Start() because the first three lines are the offers made there. A
// received command is listed before the reply it causes: 253 24 comes in, then 252 24 goes out.
// The five settings follow the server's 253 44 directly.
TEST(Rfc2217Session, TheObserverSeesEveryCommandBothWays) {
    CRfc2217Session session;
    CRecorder recorder;
    session.Start(9600, &recorder);
    Receive(session, Cat({{kIac, kDo, 24}, kDoComPort, kRateAck9600}));
    EXPECT_EQ(recorder.lines,
              std::vector<std::string>({"> 251 0", "> 253 0", "> 251 44", "< 253 24", "> 252 24",
                                        "< 253 44", "> SB 2/1", "> SB 3/1", "> SB 4/1", "> SB 5/1",
                                        "> SB 1/4", "< SB 101/4"}));
}

}  // namespace
