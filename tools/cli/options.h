// The command line of torviq: one subcommand with its arguments, checked in
// full before anything touches a port. The commands, their options and
// their checks are the rows of command_table.h.
#pragma once

#include <optional>
#include <string>

#include "chart_model.h"
#include "line_states.h"

namespace cli {

// What a command uses when its option is not given; the help names them.
constexpr int kDefaultBaud = 9600;
constexpr int kDefaultTimeoutMs = 1000;
// The scan's reply time-out: short, since most addresses of a line have no
// module and each costs the whole wait.
constexpr int kScanTimeoutMs = 100;
constexpr int kFirstScanAddress = 1;
constexpr int kLastScanAddress = 255;
constexpr int kDefaultWatchIntervalMs = 500;

// The port and module a command talks to.
struct Target {
    int port = 0;
    // A line address given to -p ("rfc2217://host:port"), reached through
    // `port`, a COM number that TORVIQ_COM<port> maps to it; empty for a
    // COM number.
    std::string line;
    int baud = kDefaultBaud;
    int timeoutMs = kDefaultTimeoutMs;
    int address = 0;
};

// Repeated readings: every `intervalMs`, `count` times (0: until Ctrl-C).
struct Watch {
    bool enabled = false;
    int intervalMs = kDefaultWatchIntervalMs;
    int count = 0;
};

// ai --watch --plot: the live chart, its characters and its value span.
enum class PlotGlyphs { kAuto, kBraille, kAscii };
struct Plot {
    bool enabled = false;
    PlotGlyphs glyphs = PlotGlyphs::kAuto;
    std::optional<ValueRange> range;  // fixed, else following the data
};

struct Invocation {
    std::string command;  // the name of a row of the command table
    Target target;
    bool json = false;
    bool trace = false;  // the library's trace to standard error

    // scan
    int scanFrom = kFirstScanAddress;
    int scanTo = kLastScanAddress;

    // set-info: the settings to write; those not given keep their value.
    std::optional<int> byteA, byteB, byteC;
    bool yes = false;

    // ai
    int firstChannel = 0;
    int lastChannel = 0;
    std::string csvPath;
    Watch watch;
    Plot plot;

    // plot: the CSV log read, the picture written, and for its title the
    // port and module the log came from, when given.
    std::string logPath, picturePath;
    std::optional<int> logPort, logAddress;

    // ao
    int channel = 0;
    std::optional<int> value;

    // do: nothing to read only
    std::optional<LineChange> lineChange;
};

// The invocation that argv asks for, or nothing when help was asked for and
// has been printed. Throws CUsageError for a command line it refuses.
std::optional<Invocation> ParseCommandLine(int argc, char** argv);

// "usage: torviq ai FIRST[-LAST] ..." for `command`, or the program's usage
// line for an empty or unknown command.
std::string UsageLine(const std::string& command);

}  // namespace cli
