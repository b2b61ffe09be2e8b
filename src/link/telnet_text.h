// Names of Telnet commands, options and COM Port Control commands, for the
// traces and logs that show a negotiation ("DO COM-PORT-OPTION",
// "SET-BAUDRATE"). Unknown codes have no name: nullptr.
#pragma once

#include <cstdint>

namespace telnet {

const char* VerbName(std::uint8_t verb);
const char* OptionName(std::uint8_t option);
// A client's code (1: "SET-BAUDRATE") or a server's (101: the same name).
const char* ComPortCommandName(std::uint8_t code);

}  // namespace telnet
