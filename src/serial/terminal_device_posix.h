// Where COM port numbers lead on a POSIX system, and how a terminal device
// is opened there. Shared by the POSIX serial link and the POSIX port list.
#pragma once

#include <string>

// The device path of COM<portNumber>: the value of the environment variable
// TORVIQ_COM<portNumber> when it is set and not empty, otherwise
// /dev/ttyS<portNumber - 1> (COM1 is /dev/ttyS0). Empty for a port number
// below 1 without a variable of its own.
std::string PortDevicePath(int portNumber);

// Opens path for reading and writing without making it the controlling
// terminal and without waiting for a carrier. Returns the descriptor when
// path is a character device that is a terminal, otherwise -1 with errno set
// (EBUSY: held for exclusive use; ENOTTY: not a terminal).
int OpenTerminal(const std::string& path);
