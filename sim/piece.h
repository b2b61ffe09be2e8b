// A run of reply bytes and when it goes out: what a simulated module hands
// the line, and what the reply scheduler holds until it is due.
#ifndef TORVIQ_SIM_PIECE_H
#define TORVIQ_SIM_PIECE_H

#include "frame.h"

namespace torviq_sim {

// Bytes to send once `delayMs` has passed since the previous piece of the
// same reply (for the first piece: since the request came in).
struct Piece {
    int delayMs;
    Bytes bytes;
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_PIECE_H
