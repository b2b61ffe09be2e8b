// The serial link: a CLink over one serial port of this system, opened for
// exclusive use with the binary line settings at the caller's rate, 8N1.
//
// One file per system: serial_link_win32.cpp over a synchronous Win32
// handle, each read's deadline set as its read time-out;
// serial_link_posix.cpp over a terminal device. Only src/ports/ builds one.
#pragma once

#include <cstdint>
#include <memory>

#include "link/link.h"

// A closed serial link to the port that `address` names: a Win32 device name
// ("\\.\COM3") or a terminal device path ("/dev/ttyUSB0"; empty: no port,
// every opening fails). Nothing is opened yet. Null when no memory could be
// had or the name is longer than any port's.
std::unique_ptr<CLink> CreateSerialLink(const char* address);
