// The commands of torviq, as the command table runs them. Each takes a
// checked invocation, talks to the line through the library, prints its
// result and returns the exit status; failures are thrown as CToolError.
#pragma once

#include "exit_status.h"
#include "options.h"

namespace cli {

ExitStatus RunPorts(const Invocation& invocation);
ExitStatus RunScan(const Invocation& invocation);
ExitStatus RunInfo(const Invocation& invocation);
ExitStatus RunSetInfo(const Invocation& invocation);
ExitStatus RunAnalogIn(const Invocation& invocation);
ExitStatus RunAnalogOut(const Invocation& invocation);
ExitStatus RunDigitalOut(const Invocation& invocation);
ExitStatus RunDigitalIn(const Invocation& invocation);
ExitStatus RunPlot(const Invocation& invocation);

}  // namespace cli
