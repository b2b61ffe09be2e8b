// The tool's words for a call that failed, from the reason the library
// gives through the thread's last error.
#pragma once

#include <string>

#include "options.h"

namespace cli {

// "COM3: the port could not be opened: /dev/ttyS2: no such port (error 2:
// No such file or directory)", from the last error `code` of the failed
// TORVIQ_InitDevice; on a system that maps port numbers to paths a second
// line on how COM3 is mapped when it has no mapping of its own.
std::string OpenFailureMessage(const Target& target, int code);

// "COM3: the line went away (/dev/ttyUSB0 failed or is gone); calls wait
// out their time-out and the port is opened again when it is back"
std::string LineGoneMessage(const Target& target);

}  // namespace cli
