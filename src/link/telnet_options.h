// CTelnetOptions: the state of every Telnet option on both sides of a
// connection, negotiated by RFC 1143's "Q method" (without its queue: this
// side never changes its mind while a request is open). Every request of the
// peer is answered, an option this side does not take up is refused, and no
// answer is ever given to an answer, so that no two sides loop.
#pragma once

#include <cstdint>

#include "link/telnet_output.h"

namespace telnet {

// kLocal: an option this side performs (it says WILL, the peer DO);
// kRemote: one the peer performs (the peer says WILL, this side DO).
enum class Side : std::uint8_t { kLocal, kRemote };

class CTelnetOptions {
public:
    // Lets this side take up `option` on `side` when the peer asks; every
    // other option is refused.
    void Accept(Side side, std::uint8_t option);
    // Turns every option off and forgets refusals: a new connection. What
    // is accepted stays.
    void Reset();
    // Asks the peer for `option` on `side` (WILL or DO), unless it is on or
    // asked for already.
    void Ask(Side side, std::uint8_t option, CTelnetOutput& out);
    // Takes the peer's kWill, kWont, kDo or kDont and answers it as needed.
    void Receive(std::uint8_t verb, std::uint8_t option, CTelnetOutput& out);

    bool IsOn(Side side, std::uint8_t option) const { return State(side, option) == kYes; }
    // Whether the peer said no to a request of this side.
    bool WasRefused(Side side, std::uint8_t option) const {
        return (flags[Index(side, option)] & kRefused) != 0;
    }

private:
    // The state of an option side (low bits) and two marks.
    static constexpr std::uint8_t kNo = 0;
    static constexpr std::uint8_t kYes = 1;
    static constexpr std::uint8_t kWantNo = 2;
    static constexpr std::uint8_t kWantYes = 3;
    static constexpr std::uint8_t kStateMask = 3;
    static constexpr std::uint8_t kAccepted = 4;
    static constexpr std::uint8_t kRefused = 8;

    static int Index(Side side, std::uint8_t option) {
        return (side == Side::kLocal ? 0 : 256) + option;
    }
    std::uint8_t State(Side side, std::uint8_t option) const {
        return flags[Index(side, option)] & kStateMask;
    }
    void SetState(Side side, std::uint8_t option, std::uint8_t state);
    // The peer's "on" (WILL/DO) or "off" (WONT/DONT) for `side`.
    void ReceiveOn(Side side, std::uint8_t option, CTelnetOutput& out);
    void ReceiveOff(Side side, std::uint8_t option, CTelnetOutput& out);

    std::uint8_t flags[512] = {};
};

}  // namespace telnet
