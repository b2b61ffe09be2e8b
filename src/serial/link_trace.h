// The trace lines a link writes about its port: each opening, with the
// system's reason when it failed ("reopen" for a port that had failed),
// each closing, and the moment the port is found gone. Called only while
// the link is tracing.
#pragma once

#include <cstdint>

#include "serial/serial_link.h"

// "open /dev/ttyUSB0 at 9600 baud | opened", or "reopen ..." after the port
// had failed.
void TraceOpened(CSerialLink& link, const char* path, std::uint32_t baudRate);
// "open COM3 at 9600 baud | not opened: no such port (error 2: ...)". With
// reason null, the words come from error; else reason, then the error's text.
void TraceNotOpened(CSerialLink& link, const char* path, std::uint32_t baudRate, const char* reason,
                    unsigned long error);
// "close | closed"
void TraceClosed(CSerialLink& link);
