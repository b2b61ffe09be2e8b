// What torviq asks of its own process and system, one file per system
// (process_posix.cpp, process_win32.cpp): environment variables as the
// library reads them and a scratch file; and where a COM port number leads
// (port_mapping_hint.cpp, from the library's own answer).
#pragma once

#include <optional>
#include <string>

namespace cli {

std::optional<std::string> GetVariable(const std::string& name);
// Sets `name`, or with no value removes it.
void SetVariable(const std::string& name, const std::optional<std::string>& value);

// Creates an empty file of the user's temporary folder and returns its
// path; empty when none can be made.
std::string MakeScratchFile();

// A line that says what COM<port> leads to and how to point it elsewhere,
// when the system maps port numbers to device paths and the port has no
// mapping of its own; empty otherwise.
std::string PortMappingHint(int port);

}  // namespace cli
