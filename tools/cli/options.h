// The command line of torviq: one subcommand with its arguments, checked in
// full before anything touches a port.
#ifndef TORVIQ_CLI_OPTIONS_H
#define TORVIQ_CLI_OPTIONS_H

#include <optional>
#include <string>

#include "line_states.h"

namespace cli {

// The port and module a command talks to.
struct Target {
    int port = 0;
    int baud = 9600;
    int timeoutMs = 1000;
    int address = 0;
};

// Repeated readings: every `intervalMs`, `count` times (0: until Ctrl-C).
struct Watch {
    bool enabled = false;
    int intervalMs = 500;
    int count = 0;
};

struct Invocation {
    std::string command;  // ports, scan, info, set-info, ai, ao, do, di
    Target target;
    bool json = false;

    // scan
    int scanFrom = 1;
    int scanTo = 255;

    // set-info: the settings to write; those not given keep their value.
    std::optional<int> byteA, byteB, byteC;
    bool yes = false;

    // ai
    int firstChannel = 0;
    int lastChannel = 0;
    std::string csvPath;
    Watch watch;

    // ao
    int channel = 0;
    std::optional<int> value;

    // do: nothing to read only
    std::optional<LineChange> lineChange;
};

// The scan's reply time-out when -t is not given: short, since most
// addresses of a line have no module and each costs the whole wait.
constexpr int kScanTimeoutMs = 100;

// The invocation that argv asks for, or nothing when help was asked for and
// has been printed. Throws UsageError for a command line it refuses.
std::optional<Invocation> ParseCommandLine(int argc, char** argv);

// "usage: torviq ai FIRST[-LAST] ..." for `command`, or the program's usage
// line for an empty or unknown command.
std::string UsageLine(const std::string& command);

}  // namespace cli

#endif  // TORVIQ_CLI_OPTIONS_H
