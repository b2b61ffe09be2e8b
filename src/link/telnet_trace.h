// The trace lines of a Telnet negotiation on a network line, one per
// command: "telnet > WILL COM-PORT-OPTION", "telnet < DO 24",
// "telnet < SB COM-PORT-OPTION SET-BAUDRATE 9600". ">" is what the link
// sent, "<" what the server sent.
#pragma once

#include <cstdint>

#include "trace/trace_sink.h"

void TraceTelnetCommand(CTraceSink& trace, bool sent, std::uint8_t verb, std::uint8_t option);
void TraceComPortCommand(CTraceSink& trace, bool sent, std::uint8_t code, const std::uint8_t* value,
                         int length);
