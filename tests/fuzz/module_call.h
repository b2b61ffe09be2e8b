// One module call run through the exports on the fake port, with the
// invariants that must hold whatever the line delivers and whatever the
// caller passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "line_script.h"

namespace fuzz {

struct CallOutcome {
    int result = 0;
    // Virtual time from the start of the reply wait to the call's return.
    std::int64_t receptionMicros = 0;
    // Every invariant the call broke, one line each; empty when it kept all.
    std::vector<std::string> problems;
};

// Creates and initialises a device on a fresh fake port, sets up the line
// as the script says, makes the call with the caller's storage filled with
// a canary, releases the device and checks:
// - the result is RESULT_OK, RESULT_FAILED or RESULT_NO_REPLY;
// - a null pointer or a reversed channel range is refused with no I/O;
// - the reply wait lasts at most N + 1 steps of 10 ms (N = time-out / 10),
//   exactly N when nothing arrived (unless a platform call failed), and
//   none at all when N <= 0; a first byte within N steps is never reported
//   as no reply;
// - every call drops all input queued before its request, and reception
//   never takes more than the reply length off the queue;
// - the caller's storage is unchanged unless the result is RESULT_OK, and
//   then only the outputs of the call changed, each decoded from a reply
//   that really is valid;
// - the request on the line is the frame the arguments ask for;
// - the platform was used correctly, and nothing is left open.
CallOutcome RunModuleCall(const LineScript& script);

}  // namespace fuzz
