/*
 * Splits a Telnet stream into plain data, which Feed writes to out and counts, and commands, which
 * it reports through events as each completes. The state, the pending verb and the payload
 * gathered so far outlast the call, so a command may be cut between two calls at any byte.
 */
#include "link/telnet_reader.h"

#include "link/telnet.h"

namespace telnet {

void CTelnetReader::TakeCommand(std::uint8_t command) {
    switch (command) {
        case kWill:
        case kWont:
        case kDo:
        case kDont:
            verb = command;
            state = State::kOption;
            return;
        case kSb:
            state = State::kSubOption;
            return;
        default:
            // The command byte itself is dropped, and the next byte is data again.
            state = State::kData;  // a command of no consequence, or no command
            return;
    }
}

int CTelnetReader::Feed(const std::uint8_t* in, int count, std::uint8_t* out,
                        CTelnetEvents& events) {
    int data = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t byte = in[i];
        switch (state) {
            case State::kData:
                if (byte == kIac) {
                    state = State::kCommand;
                } else {
                    // Each input byte yields at most one output byte, so room for count bytes is
                    // enough.
                    out[data++] = byte;
                }
                break;
            case State::kCommand:
                if (byte == kIac) {
                    // A doubled 255 stands for one data byte: 255 255 in gives 255 out.
                    out[data++] = kIac;
                    state = State::kData;
                } else {
                    TakeCommand(byte);
                }
                break;
            case State::kOption:
                state = State::kData;
                events.OnNegotiation(verb, byte);
                break;
            case State::kSubOption:
                subOption = byte;
                subLength = 0;
                state = State::kSubPayload;
                break;
            case State::kSubPayload:
                if (byte == kIac) {
                    state = State::kSubCommand;
                    break;
                }
                if (subLength < kMaxSubnegotiation) subPayload[subLength] = byte;
                // The length stops at kMaxSubnegotiation + 1, which marks a payload as too long
                // however much more arrives; the bytes past the limit are not stored.
                if (subLength <= kMaxSubnegotiation) ++subLength;
                break;
            case State::kSubCommand:
                if (byte == kIac) {
                    if (subLength < kMaxSubnegotiation) subPayload[subLength] = kIac;
                    if (subLength <= kMaxSubnegotiation) ++subLength;
                    state = State::kSubPayload;
                } else if (byte == kSe) {
                    state = State::kData;
                    // A payload that is too long is dropped whole, never reported cut short.
                    if (subLength <= kMaxSubnegotiation) {
                        events.OnSubnegotiation(subOption, subPayload, subLength);
                    }
                } else {
                    // A subnegotiation left unfinished: it is dropped, and
                    // the byte is taken as the command it is.
                    TakeCommand(byte);
                }
                break;
        }
    }
    return data;
}

}  // namespace telnet
