// CTelnetReader: splits a Telnet stream into its data bytes and its
// commands. A state machine fed any split of the stream: a command cut
// across two reads is taken whole once its last byte comes. Data bytes are
// never altered (a doubled 0xFF is one 0xFF; CR passes as it is, the lines
// being binary both ways); commands become calls on a CTelnetEvents.
#pragma once

#include <cstdint>

namespace telnet {

// What the reader found besides data, in stream order.
class CTelnetEvents {
public:
    // kWill, kWont, kDo or kDont with its option.
    virtual void OnNegotiation(std::uint8_t verb, std::uint8_t option) = 0;
    // IAC SB option payload IAC SE, the payload's doubled 0xFF undone. One
    // longer than kMaxSubnegotiation bytes is dropped: no option the lines
    // use has one.
    virtual void OnSubnegotiation(std::uint8_t option, const std::uint8_t* payload, int length) = 0;

protected:
    ~CTelnetEvents() = default;
};

constexpr int kMaxSubnegotiation = 32;

class CTelnetReader {
public:
    // Decodes count bytes; the data among them go to out, which has room
    // for count bytes and may be `in` itself (data never outgrow their
    // input). Returns the number of data bytes. Other commands (NOP, GA,
    // break, ...) and an IAC before a byte that is no command are dropped.
    int Feed(const std::uint8_t* in, int count, std::uint8_t* out, CTelnetEvents& events);
    // Forgets a command begun: the start of a new connection.
    void Reset() { state = State::kData; }

private:
    enum class State : std::uint8_t {
        kData,
        kCommand,     // after IAC
        kOption,      // after IAC and a negotiation verb
        kSubOption,   // after IAC SB
        kSubPayload,  // inside a subnegotiation
        kSubCommand,  // after IAC inside a subnegotiation
    };
    // A command byte after IAC, in or out of a subnegotiation.
    void TakeCommand(std::uint8_t command);

    State state = State::kData;
    std::uint8_t verb = 0;
    std::uint8_t subOption = 0;
    int subLength = 0;  // bytes of the payload so far, also past its room
    std::uint8_t subPayload[kMaxSubnegotiation] = {};
};

}  // namespace telnet
