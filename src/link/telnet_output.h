// CTelnetOutput: the bytes a Telnet session has to send (answers to the
// peer's negotiations, its own requests), held until the link sends them
// together with the next data, or on their own. A fixed room, no heap.
#pragma once

#include <cstdint>

namespace telnet {

class CTelnetOutput {
public:
    // Room for the answers to more commands than one read of the stream
    // can hold; the link sends them after each read.
    static constexpr int kCapacity = 1024;

    // Appends count bytes; false, with nothing appended, when they do not fit.
    bool Append(const std::uint8_t* added, int count);
    // Appends a command: IAC verb option.
    bool AppendCommand(std::uint8_t verb, std::uint8_t option);
    // Appends IAC SB option payload IAC SE, each 0xFF of the payload doubled.
    bool AppendSubnegotiation(std::uint8_t option, const std::uint8_t* payload, int length);

    const std::uint8_t* Bytes() const { return bytes; }
    int Length() const { return length; }
    bool IsEmpty() const { return length == 0; }
    void Clear() { length = 0; }

private:
    std::uint8_t bytes[kCapacity] = {};
    int length = 0;
};

// Writes count data bytes to out with each 0xFF doubled, as the stream
// carries them; out has room for 2 * count bytes. Returns the bytes written.
int EscapeData(const std::uint8_t* data, int count, std::uint8_t* out);

}  // namespace telnet
