// What torviq asks of its own process and system, one file per system
// (process_posix.cpp, process_win32.cpp): environment variables as the
// library reads them, the thread's last error and its words; and where a
// COM port number leads (port_mapping_hint.cpp, from the library's own
// answer).
#pragma once

#include <optional>
#include <string>

namespace cli {

std::optional<std::string> GetVariable(const std::string& name);
// Sets `name`, or with no value removes it.
void SetVariable(const std::string& name, const std::optional<std::string>& value);

// The calling thread's last error (errno, GetLastError), through which the
// library says why its last call failed. Read it right after the call.
int LastErrorCode();
// "No such file or directory": the system's own words for an error code.
std::string SystemErrorText(int code);

// What the library opens for COM<port>: the device path on POSIX, \\.\COMn
// on Windows; "COM<port>" where the number leads nowhere. Its control
// characters are written out (\n, \xHH), as a message shows them.
std::string PortPath(int port);

// A line that says what COM<port> leads to and how to point it elsewhere,
// when the system maps port numbers to device paths and the port has no
// mapping of its own; empty otherwise.
std::string PortMappingHint(int port);

}  // namespace cli
