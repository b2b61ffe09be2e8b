// The commands of torviq. Each takes a checked invocation, talks to the
// line through the library, prints its result and returns the exit status;
// failures are thrown as ToolError.
#ifndef TORVIQ_CLI_COMMANDS_H
#define TORVIQ_CLI_COMMANDS_H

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

// The command that invocation.command names.
ExitStatus RunCommand(const Invocation& invocation);

}  // namespace cli

#endif  // TORVIQ_CLI_COMMANDS_H
