// The simulator's command line: its options, their checks, and the --help
// text, whose list of modules is made from the table of module kinds.
#ifndef TORVIQ_SIM_OPTIONS_H
#define TORVIQ_SIM_OPTIONS_H

#include <stdexcept>
#include <string>

#include "module_kinds.h"

namespace torviq_sim {

// How the line is served.
enum class Serving { kPty, kTcp, kRfc2217 };

struct Options {
    Serving serving = Serving::kPty;
    std::string netHost = "127.0.0.1";  // --tcp, --rfc2217
    int netPort = 0;                    // 0: one the system picks
    int comNumber = 0;                  // 0: --link instead
    std::string winePrefix;
    std::string linkPath;
    bool pace = false;
    bool echo = false;
    bool log = false;
    bool strict = false;
    int frameGapMs = 100;
    LineTiming timing;
};

// A problem with the command line: "OPTION VALUE: what is wrong".
struct UsageError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// One line on how to call the program, for a usage error.
extern const char kUsageLine[];

// What --help prints.
std::string HelpText();

// "[HOST:]PORT" of --tcp and --rfc2217 into host and port (HOST kept when
// absent; an IPv6 address in brackets). Throws UsageError naming `option`.
void ParseNetAddress(const char* text, const std::string& option, std::string& host, int& port);

// Fills `options` from the command line; --help prints HelpText() and exits.
// Throws UsageError when the options are unusable.
void ParseOptions(int argc, char** argv, Options& options);

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_OPTIONS_H
