// The kinds of module on the simulated line, one row each: the addresses it
// answers at, its behaviour, the name the log gives it, the one-line
// description that --help and the READMEs show, and how it delivers its
// reply. Every address not in a row is not simulated: its requests go
// unanswered. The faulty modules hold state and compute replies as healthy
// ones do; only the delivery differs.
#ifndef TORVIQ_SIM_MODULE_KINDS_H
#define TORVIQ_SIM_MODULE_KINDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "piece.h"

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

// The times and sizes that the options set.
struct LineTiming {
    int lateReplyMs = 1500;
    int slowPieceGapMs = 30;
    int hangUpMs = 1000;
    size_t floodBytes = 1 << 20;
};

struct ModuleKind {
    int firstAddress;  // -1 for the kind of every address no other row has
    int lastAddress;
    Behaviour behaviour;
    const char* name;         // in the log
    const char* description;  // in --help and the READMEs
    // The pieces in which such a module sends `reply`.
    std::vector<Piece> (*deliver)(const Bytes& reply, const LineTiming& timing);
};

// Every row in address order, the not-simulated kind last.
const std::vector<ModuleKind>& ModuleKinds();
const ModuleKind& KindOf(uint8_t address);
const ModuleKind& KindOf(Behaviour behaviour);

// "0x01-0x1F", "0xF0" or "any other".
std::string AddressText(const ModuleKind& kind);

inline Behaviour BehaviourOf(uint8_t address) {
    return KindOf(address).behaviour;
}
inline const char* BehaviourName(Behaviour behaviour) {
    return KindOf(behaviour).name;
}
// Exposed for tests: how a module of `behaviour` sends `reply`.
inline std::vector<Piece> Deliver(Behaviour behaviour, const Bytes& reply,
                                  const LineTiming& timing) {
    return KindOf(behaviour).deliver(reply, timing);
}

// The flood module's bytes: `count` pseudo-random bytes, the same every time.
Bytes FloodBytes(size_t count);

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_MODULE_KINDS_H
