// Option negotiation (RFC 1143): every request of the peer is answered
// once, what this side does not take up is refused, answers are never
// answered, and two sides never loop.
#include "link/telnet_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/telnet.h"
#include "link/telnet_output.h"
#include "link/telnet_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

// Copies what is queued and then clears it, so each call returns only the bytes appended since the
// one before and a test can check one step at a time.
Bytes Sent(CTelnetOutput& output) {
    Bytes bytes(output.Bytes(), output.Bytes() + output.Length());
    output.Clear();
    return bytes;
}

// This side takes up BINARY both ways and, on its own side, option 44.
CTelnetOptions Typical() {
    // Accept() takes no output, so setting this up sends nothing. kComPort is accepted on the
    // local side only, which is why the table expects a DONT when the peer offers to do it itself.
    CTelnetOptions options;
    options.Accept(Side::kLocal, kBinary);
    options.Accept(Side::kRemote, kBinary);
    options.Accept(Side::kLocal, kComPort);
    return options;
}

// One message from the peer and what must follow from it. askedSide counts only when askFirst is
// true; the side that the checks look at comes from the verb.
struct ReceiveCase {
    const char* what;
    bool askFirst;  // this side asked for the option before
    Side askedSide;
    std::uint8_t verb;  // what the peer says
    std::uint8_t option;
    // Empty means that not a single byte may be sent.
    Bytes answer;  // what this side says back
    bool onAfter;
};

const ReceiveCase kReceiveCases[] = {
    {"peer offers an accepted option",
     false,
     Side::kRemote,
     kWill,
     kBinary,
     {kIac, kDo, kBinary},
     true},
    {"peer asks for an accepted option",
     false,
     Side::kLocal,
     kDo,
     kComPort,
     {kIac, kWill, kComPort},
     true},
    {"peer offers an unknown option", false, Side::kRemote, kWill, 24, {kIac, kDont, 24}, false},
    {"peer asks for an unknown option", false, Side::kLocal, kDo, 31, {kIac, kWont, 31}, false},
    {"peer offers what this side only does itself",
     false,
     Side::kRemote,
     kWill,
     kComPort,
     {kIac, kDont, kComPort},
     false},
    {"peer asks for echo", false, Side::kLocal, kDo, kEcho, {kIac, kWont, kEcho}, false},
    {"peer agrees to a request: no answer", true, Side::kLocal, kDo, kComPort, {}, true},
    {"peer refuses a request: no answer", true, Side::kLocal, kDont, kComPort, {}, false},
    {"peer says off for an option off: no answer", false, Side::kRemote, kWont, 24, {}, false},
    {"peer says don't for an option off: no answer", false, Side::kLocal, kDont, 24, {}, false},
};

TEST(TelnetOptions, AnswersEachRequestAsTheTableSays) {
    for (const ReceiveCase& c : kReceiveCases) {
        SCOPED_TRACE(c.what);
        CTelnetOptions options = Typical();
        CTelnetOutput output;
        // WILL and WONT speak of the peer's own side, DO and DONT of this one. WILL 24 is
        // therefore looked up under kRemote, DO 31 under kLocal.
        const Side side = (c.verb == kWill || c.verb == kWont) ? Side::kRemote : Side::kLocal;
        if (c.askFirst) {
            options.Ask(c.askedSide, c.option, output);
            // Drops the bytes of the request itself, so that the comparison below sees only what
            // Receive() adds.
            output.Clear();
        }
        options.Receive(c.verb, c.option, output);
        EXPECT_EQ(Sent(output), c.answer);
        EXPECT_EQ(options.IsOn(side, c.option), c.onAfter);
        // A refusal is recorded only for an option this side asked for: DONT after Ask() gives
        // true, while the unasked DONT 24 gives false although the option is off as well.
        EXPECT_EQ(options.WasRefused(side, c.option), c.askFirst && !c.onAfter);
    }
}

TEST(TelnetOptions, ARepeatedOfferOfAnOptionOnIsNotAnsweredAgain) {
    CTelnetOptions options = Typical();
    CTelnetOutput output;
    options.Receive(kWill, kBinary, output);
    EXPECT_EQ(Sent(output), Bytes({kIac, kDo, kBinary}));
    options.Receive(kWill, kBinary, output);
    EXPECT_TRUE(Sent(output).empty());
    // Turned off by the peer: acknowledged once, then it is off.
    options.Receive(kWont, kBinary, output);
    EXPECT_EQ(Sent(output), Bytes({kIac, kDont, kBinary}));
    // The option is off by now, so the second WONT changes nothing and gets no answer. Answering
    // messages that change nothing is what could keep two sides talking for ever.
    options.Receive(kWont, kBinary, output);
    EXPECT_TRUE(Sent(output).empty());
}

TEST(TelnetOptions, AskIsSentOnceAndResetForgetsStateButNotWhatIsAccepted) {
    CTelnetOptions options = Typical();
    CTelnetOutput output;
    options.Ask(Side::kLocal, kComPort, output);
    // The first request is still unanswered, so this one must add nothing: three bytes are
    // expected below, not six.
    options.Ask(Side::kLocal, kComPort, output);
    EXPECT_EQ(Sent(output), Bytes({kIac, kWill, kComPort}));
    options.Receive(kDont, kComPort, output);
    EXPECT_TRUE(options.WasRefused(Side::kLocal, kComPort));
    options.Reset();
    EXPECT_FALSE(options.WasRefused(Side::kLocal, kComPort));
    options.Receive(kDo, kComPort, output);
    // The output was last emptied before the DONT, so this comparison also shows that neither the
    // refusal nor Reset() queued a byte. The WILL is an answer to a new request: had the earlier
    // Ask() still been pending, the DO would have counted as agreement and got none.
    EXPECT_EQ(Sent(output), Bytes({kIac, kWill, kComPort}));
    EXPECT_TRUE(options.IsOn(Side::kLocal, kComPort));
}

// Two sides that disagree about everything, each asking for all it wants
// and refusing the rest, settle within a few exchanges.
TEST(TelnetOptions, TwoSidesThatDisagreeSettleWithoutALoop) {
    // One end of the connection. The reader reports each command to OnNegotiation(), which queues
    // the answer in this peer's own output, to be delivered in the next round of the loop.
    struct Peer : CTelnetEvents {
        CTelnetOptions options;
        CTelnetOutput output;
        CTelnetReader reader;
        void OnNegotiation(std::uint8_t verb, std::uint8_t option) override {
            options.Receive(verb, option, output);
        }
        void OnSubnegotiation(std::uint8_t, const std::uint8_t*, int) override {}
    };
    Peer client;
    Peer server;
    client.options = Typical();
    // The server takes up no BINARY and the client no echo, so kComPort, done by the client, is
    // the one option on which both agree.
    server.options.Accept(Side::kLocal, kEcho);
    server.options.Accept(Side::kRemote, kComPort);
    client.options.Ask(Side::kLocal, kBinary, client.output);
    client.options.Ask(Side::kRemote, kBinary, client.output);
    client.options.Ask(Side::kLocal, kComPort, client.output);
    server.options.Ask(Side::kLocal, kEcho, server.output);
    // The server asks here for options that it has not accepted itself and that the client does
    // not know, so both requests must end in a refusal.
    server.options.Ask(Side::kLocal, 24, server.output);
    server.options.Ask(Side::kRemote, 31, server.output);
    int exchanges = 0;
    while (!client.output.IsEmpty() || !server.output.IsEmpty()) {
        // ASSERT leaves the test, where an EXPECT would let an endless negotiation hang it. Two
        // rounds are enough for these requests: the first carries them across, the second the
        // answers, which nobody answers.
        ASSERT_LT(++exchanges, 10) << "the negotiation loops";
        // Both outputs are emptied before either reader runs. The requests thus cross on the line,
        // and answers made during Feed() wait for the next round.
        Bytes toServer = Sent(client.output);
        Bytes toClient = Sent(server.output);
        // Takes the decoded data, which is ignored as only commands are exchanged. A stream comes
        // from one output and so is no longer than kCapacity.
        std::uint8_t scratch[CTelnetOutput::kCapacity];
        server.reader.Feed(toServer.data(), static_cast<int>(toServer.size()), scratch, server);
        client.reader.Feed(toClient.data(), static_cast<int>(toClient.size()), scratch, client);
    }
    EXPECT_TRUE(client.options.IsOn(Side::kLocal, kComPort));
    EXPECT_TRUE(server.options.IsOn(Side::kRemote, kComPort));
    EXPECT_FALSE(client.options.IsOn(Side::kRemote, kEcho));
    EXPECT_FALSE(client.options.IsOn(Side::kLocal, kBinary));  // the server would not
    EXPECT_FALSE(client.options.IsOn(Side::kRemote, kBinary));
    EXPECT_FALSE(client.options.IsOn(Side::kRemote, 24));
    EXPECT_FALSE(client.options.IsOn(Side::kLocal, 31));
    EXPECT_FALSE(server.options.IsOn(Side::kLocal, kEcho));
}

}  // namespace
