// Why a COM port did not open, in the words of the library's own trace:
// the opening is tried once more with the trace going to a scratch file,
// and the line it writes names the path and the system's reason.
#pragma once

#include <string>

#include "options.h"

namespace cli {

// "COM3: the port could not be opened: /dev/ttyS2: no such port (error 2:
// No such file or directory)", and on a system that maps port numbers to
// paths a second line on how COM3 is mapped when it has no mapping of its
// own.
std::string OpenFailureMessage(const Target& target);

}  // namespace cli
