// The line settings of a binary request/reply line on a terminal device,
// applied over what the terminal reports, whatever program configured it
// last.
#pragma once

#include <termios.h>

#include <cstdint>

// The system's constant for baudRate bits per second; B0 (which would hang
// the line up) for a rate it has no constant for.
speed_t SpeedConstant(std::uint32_t baudRate);

// Raw binary 8N1 at speed: no echo, no line editing, no signals, no
// character translation, no software or hardware flow control, no parity
// checking, and no wait for a carrier. DTR and RTS stay as they are.
// Returns false when the system refuses the speed.
bool ApplyBinaryLineSettings(termios& line, speed_t speed);
