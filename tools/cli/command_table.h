// The commands of torviq, one row each: its name and help, its options, the
// checks that turn them into an invocation, and the function that runs it.
// The help, the usage lines, the parsing and the dispatch are all made from
// these rows.
#pragma once

#include <string>
#include <vector>

#include "exit_status.h"
#include "option_checks.h"
#include "options.h"

namespace cli {

struct Command {
    std::string name;
    std::string summary;
    std::string usage;  // after "torviq NAME "
    std::string examples;
    // Adds the command's options (all but --json and --trace, which every
    // command has).
    void (*addOptions)(CLI::App& sub, RawOptions& raw);
    // Checks what the command line gave and fills in the invocation.
    void (*check)(const CChecker& check, const CLI::App& sub, const RawOptions& raw,
                  Invocation& invocation);
    // Talks to the line, prints the result and returns the exit status.
    ExitStatus (*run)(const Invocation& invocation);
};

// Every command, in the order of the help.
const std::vector<Command>& Commands();

// The row of the command called `name`, or null.
const Command* FindCommand(const std::string& name);

}  // namespace cli
