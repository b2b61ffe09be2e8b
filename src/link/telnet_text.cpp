/*
 * Maps protocol codes to constant strings, with nullptr for a code it does not know, so a caller
 * must test the result before printing it.
 */
#include "link/telnet_text.h"

#include "link/telnet.h"

namespace telnet {

const char* VerbName(std::uint8_t verb) {
    switch (verb) {
        case kWill:
            return "WILL";
        case kWont:
            return "WONT";
        case kDo:
            return "DO";
        case kDont:
            return "DONT";
        case kSb:
            return "SB";
        default:
            return nullptr;
    }
}

const char* OptionName(std::uint8_t option) {
    switch (option) {
        case kBinary:
            return "BINARY";
        case kEcho:
            return "ECHO";
        case kSuppressGoAhead:
            return "SUPPRESS-GO-AHEAD";
        case kComPort:
            return "COM-PORT-OPTION";
        default:
            return nullptr;
    }
}

const char* ComPortCommandName(std::uint8_t code) {
    // Indexed by a client's code, so the order of the names is the meaning of the table.
    static const char* const kNames[] = {
        "SIGNATURE",           "SET-BAUDRATE",       "SET-DATASIZE",       "SET-PARITY",
        "SET-STOPSIZE",        "SET-CONTROL",        "NOTIFY-LINESTATE",   "NOTIFY-MODEMSTATE",
        "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK", "SET-MODEMSTATE-MASK",
        "PURGE-DATA",
    };
    constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
    // Folds a server's code onto the client's: 101 becomes 1 and finds "SET-BAUDRATE". Subtracting
    // only from the offset up keeps the index from going negative.
    const int client = code >= comport::kServerOffset ? code - comport::kServerOffset : code;
    return client < kCount ? kNames[client] : nullptr;
}

}  // namespace telnet
