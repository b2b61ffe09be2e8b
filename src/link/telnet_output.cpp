/*
 * Builds Telnet commands and appends them to a fixed buffer, each whole or not at all. Both
 * command builders compose their bytes locally and hand them to Append in one call, so its single
 * check covers the whole command.
 */
#include "link/telnet_output.h"

#include <cstring>

#include "link/telnet.h"

namespace telnet {

bool CTelnetOutput::Append(const std::uint8_t* added, int count) {
    // Compared with the room left, so that no sum can overflow.
    if (count < 0 || count > kCapacity - length) return false;
    if (count > 0) std::memcpy(bytes + length, added, static_cast<std::size_t>(count));
    length += count;
    return true;
}

bool CTelnetOutput::AppendCommand(std::uint8_t verb, std::uint8_t option) {
    const std::uint8_t command[] = {kIac, verb, option};
    return Append(command, sizeof command);
}

bool CTelnetOutput::AppendSubnegotiation(std::uint8_t option, const std::uint8_t* payload,
                                         int payloadLength) {
    // Eight payload bytes of 255 double to 16; with three bytes before and two after, 21 are used.
    std::uint8_t frame[4 + 2 * 8 + 2];
    if (payloadLength < 0 || payloadLength > 8) return false;
    int at = 0;
    frame[at++] = kIac;
    frame[at++] = kSb;
    frame[at++] = option;
    at += EscapeData(payload, payloadLength, frame + at);
    frame[at++] = kIac;
    frame[at++] = kSe;
    return Append(frame, at);
}

int EscapeData(const std::uint8_t* data, int count, std::uint8_t* out) {
    int written = 0;
    for (int i = 0; i < count; ++i) {
        out[written++] = data[i];
        if (data[i] == kIac) out[written++] = kIac;
    }
    return written;
}

}  // namespace telnet
