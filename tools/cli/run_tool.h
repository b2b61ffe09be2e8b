// The whole of a torviq run, from the command line to the exit status.
#pragma once

namespace cli {

// Parses `argv` (UTF-8), runs the command and reports what ended it;
// returns the exit status.
int RunTool(int argc, char** argv);

}  // namespace cli
