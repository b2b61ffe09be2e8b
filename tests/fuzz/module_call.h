// One module call run through the exports on the fake port, with the
// invariants that must hold whatever the line delivers and whatever the
// caller passes.
#pragma once

#include <string>
#include <vector>

#include "line_script.h"

namespace fuzz {

struct CallOutcome {
    int result = 0;
    int pauses = 0;
    // Every invariant the call broke, one line each; empty when it kept all.
    std::vector<std::string> problems;
};

// Creates and initialises a device on a fresh fake port, sets up the line
// as the script says, makes the call with the caller's storage filled with
// a canary, releases the device and checks:
// - the result is RESULT_OK, RESULT_FAILED or RESULT_NO_REPLY;
// - a null pointer or a reversed channel range is refused with no I/O;
// - the call takes at least one pause and at most N + 1 (N = time-out / 10),
//   exactly max(N, 1) when nothing arrived;
// - only the analog read discards queued input, at most its reply length,
//   and reception never takes more than the reply length off the queue;
// - the caller's storage is unchanged unless the result is RESULT_OK, and
//   then only the outputs of the call changed, each decoded from a reply
//   that really is valid;
// - the request on the line is the frame the arguments ask for;
// - the platform was used correctly, and nothing is left open or in flight.
CallOutcome RunModuleCall(const LineScript& script);

}  // namespace fuzz
