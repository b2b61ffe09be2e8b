// One exchange of each of the eight module commands on a healthy simulated
// module, each checked against what the module must answer: the values set
// by a command are read back by the next, the fixed ones are predicted from
// the simulator's documented functions.
#ifndef TORVIQ_RELIABILITY_HEALTHY_CALLS_H
#define TORVIQ_RELIABILITY_HEALTHY_CALLS_H

#include <string>

#include "torviq_dll.h"

namespace reliability {

constexpr int kHealthyModule = 0x01;
constexpr int kCommandCount = 8;

// Runs command `step` % 8 (set info, get info, write DA, read DA back,
// set DO, get DO, get DI, read AD) on module `address`. `round` varies the
// values written; a reading step expects what the writing step just before
// it wrote in the same round. Returns true when the call gave RESULT_OK
// and the expected values; otherwise false with the reason in *failure.
bool RunHealthyStep(TORVIQ_HANDLE device, int address, long step, std::string* failure);

// All eight steps of one round in order; returns how many failed and the
// first reason in *failure.
int RunEveryCommand(TORVIQ_HANDLE device, int address, long round, std::string* failure);

}  // namespace reliability

#endif  // TORVIQ_RELIABILITY_HEALTHY_CALLS_H
