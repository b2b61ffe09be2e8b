/*
 * Turns each WILL, WONT, DO or DONT into a change of one option's state and, where one is due, a
 * reply appended to the caller's CTelnetOutput. Receive picks the side from the verb, and
 * ReceiveOn or ReceiveOff acts on the state found there. Each side of an option has one byte in
 * flags, changed by masks that keep its other bits. Accept has to come before the peer asks, as it
 * only sets a mark and sends nothing.
 */
#include "link/telnet_options.h"

#include <algorithm>
#include <iterator>

#include "link/telnet.h"

namespace telnet {
namespace {

// What this side says to turn `side` on or off: for its own side WILL or
// WONT, for the peer's DO or DONT.
std::uint8_t Verb(Side side, bool on) {
    if (side == Side::kLocal) return on ? kWill : kWont;
    return on ? kDo : kDont;
}

}  // namespace

void CTelnetOptions::Accept(Side side, std::uint8_t option) {
    flags[Index(side, option)] |= kAccepted;
}

void CTelnetOptions::Reset() {
    // An accepted option still waiting for its answer (7) becomes 4, which is kNo, so Ask can send
    // its request again on the new connection.
    std::transform(std::begin(flags), std::end(flags), std::begin(flags),
                   [](std::uint8_t flag) { return static_cast<std::uint8_t>(flag & kAccepted); });
}

void CTelnetOptions::SetState(Side side, std::uint8_t option, std::uint8_t state) {
    std::uint8_t& flag = flags[Index(side, option)];
    flag = static_cast<std::uint8_t>((flag & ~kStateMask) | state);
}

void CTelnetOptions::Ask(Side side, std::uint8_t option, CTelnetOutput& out) {
    if (State(side, option) != kNo) return;
    SetState(side, option, kWantYes);
    // An earlier refusal must not pass for the answer to this request.
    flags[Index(side, option)] &= static_cast<std::uint8_t>(~kRefused);
    out.AppendCommand(Verb(side, true), option);
}

void CTelnetOptions::Receive(std::uint8_t verb, std::uint8_t option, CTelnetOutput& out) {
    switch (verb) {
        case kWill:
            ReceiveOn(Side::kRemote, option, out);
            break;
        case kWont:
            ReceiveOff(Side::kRemote, option, out);
            break;
        case kDo:
            ReceiveOn(Side::kLocal, option, out);
            break;
        case kDont:
            ReceiveOff(Side::kLocal, option, out);
            break;
        default:
            break;
    }
}

void CTelnetOptions::ReceiveOn(Side side, std::uint8_t option, CTelnetOutput& out) {
    switch (State(side, option)) {
        case kNo:
            // For an accepted option WILL turns 4 into 5 and sends DO; for another the state stays
            // kNo and DONT goes out.
            if (flags[Index(side, option)] & kAccepted) {
                SetState(side, option, kYes);
                out.AppendCommand(Verb(side, true), option);
            } else {
                out.AppendCommand(Verb(side, false), option);
            }
            break;
        case kWantYes:
            SetState(side, option, kYes);  // the answer to this side's request
            break;
        case kWantNo:
            SetState(side, option, kNo);  // a peer that answers "off" with "on"
            break;
        default:
            break;  // on already: nothing to answer
    }
}

void CTelnetOptions::ReceiveOff(Side side, std::uint8_t option, CTelnetOutput& out) {
    switch (State(side, option)) {
        case kYes:
            SetState(side, option, kNo);
            out.AppendCommand(Verb(side, false), option);
            break;
        case kWantYes:
            SetState(side, option, kNo);
            // The "no" answers this side's request, so it is recorded without a reply: 7 ends as
            // 12, and WasRefused holds until the next Ask or Reset.
            flags[Index(side, option)] |= kRefused;
            break;
        case kWantNo:
            SetState(side, option, kNo);
            break;
        default:
            break;  // off already: nothing to answer
    }
}

}  // namespace telnet
