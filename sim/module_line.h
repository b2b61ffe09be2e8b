// The modules on one simulated line: which addresses answer, and how each
// one delivers its reply.
//
// Address map:
//   0x01-0x1F  healthy modules
//   0xF0       silent: takes every request, never answers
//   0xF1       cut off: sends only the first 3 bytes of its reply
//   0xF2       wrong checksum: the checksum byte is off by one
//   0xF3       wrong length byte: byte 2 is one more than the length
//   0xF4       one byte too many: an extra payload byte 0x00, so the frame
//              is one longer than expected, with a length byte and checksum
//              that fit it
//   0xF5       late: answers only after LineTiming::lateReplyMs
//   0xF6       noise: sends the bytes 00 FF 55 just before its reply
//   0xF7       slow: sends its reply in pieces of 2 bytes, waiting
//              LineTiming::slowPieceGapMs before each piece after the first
//   0xF8       hang-up: sends the first 3 bytes of its reply, then the line
//              goes down (the pty is closed and its name removed) for
//              LineTiming::hangUpMs and comes back as a new pty under the
//              same name
//   0xF9       flood: sends LineTiming::floodBytes pseudo-random bytes
//              instead of its reply
// Every other address is not simulated: its requests go unanswered. The
// faulty modules hold state and compute replies as healthy ones do; only the
// delivery differs.
#ifndef TORVIQ_SIM_MODULE_LINE_H
#define TORVIQ_SIM_MODULE_LINE_H

#include <map>
#include <string>
#include <vector>

#include "frame.h"
#include "module_addresses.h"
#include "module_model.h"

namespace torviq_sim {

enum class Behaviour {
    kNotSimulated,
    kHealthy,
    kSilent,
    kCutOff,
    kWrongChecksum,
    kWrongLength,
    kExtraByte,
    kLate,
    kNoise,
    kSlow,
    kHangUp,
    kFlood,
};

const char* BehaviourName(Behaviour behaviour);
Behaviour BehaviourOf(uint8_t address);

struct LineTiming {
    int lateReplyMs = 1500;
    int slowPieceGapMs = 30;
    int hangUpMs = 1000;
    size_t floodBytes = 1 << 20;
};

// A run of bytes to send once `delayMs` has passed since the previous piece
// of the same reply (for the first piece: since the request came in).
struct Piece {
    int delayMs;
    Bytes bytes;
};

struct Response {
    Behaviour behaviour;
    bool accepted;              // a simulated module took the request
    std::string reason;         // why a simulated module did not take it
    std::vector<Piece> pieces;  // what goes back on the line; may be empty
    bool hangUp = false;        // the line goes down once the pieces are out
};

// The flood module's bytes: `count` pseudo-random bytes, the same every time.
Bytes FloodBytes(size_t count);

// Exposed for tests: how a module of `behaviour` sends `reply`.
std::vector<Piece> Deliver(Behaviour behaviour, const Bytes& reply, const LineTiming& timing);

class ModuleLine {
public:
    explicit ModuleLine(LineTiming timing = LineTiming()) : timing_(timing) {}

    // Acts on a valid request frame (see FrameParser).
    Response Handle(const Bytes& request);

    // The module at `address`, created on first use; for tests.
    ModuleModel& Module(uint8_t address);

private:
    LineTiming timing_;
    std::map<uint8_t, ModuleModel> modules_;
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_MODULE_LINE_H
