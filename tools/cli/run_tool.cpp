// torviq: finds, reads and sets the modules on a serial line from a
// terminal, through the library's public API. The system's entry point
// (main_posix.cpp, main_win32.cpp) hands over the arguments in UTF-8.
#include "run_tool.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "command_table.h"
#include "options.h"
#include "output.h"
#include "process.h"
#include "terminal.h"
#include "tool_error.h"
#include "torviq_dll.h"

namespace cli {
namespace {

// A line address given to -p reaches the library through the highest COM
// number that no TORVIQ_COM<n> maps yet, mapped to it for this run.
void MapLine(Target& target) {
    for (int number = TORVIQ_MAX_COM_PORTS; number >= 1; --number) {
        const std::string variable = "TORVIQ_COM" + std::to_string(number);
        const std::optional<std::string> value = GetVariable(variable);
        if (value && !value->empty()) continue;
        SetVariable(variable, target.line);
        target.port = number;
        return;
    }
    throw CToolError(kFailure, "every COM number is mapped by a TORVIQ_COM<n> variable");
}

}  // namespace

int RunTool(int argc, char** argv) {
    BufferOutput();
    // What was printed before a failure shows before its message.
    const auto report = [](const std::string& text) {
        std::fflush(stdout);
        std::fputs(text.c_str(), stderr);
    };
    // Ctrl-C anywhere ends the run with kInterrupted once the library call
    // under way has returned; a second one at once.
    CCtrlCHandler ctrlC;
    try {
        auto invocation = ParseCommandLine(argc, argv);
        ExitStatus status = kSuccess;  // help was shown
        if (invocation) {
            // The library reads the variables as each device is initialised.
            if (invocation->trace) SetVariable("TORVIQ_TRACE", std::string("stderr"));
            if (!invocation->target.line.empty()) MapLine(invocation->target);
            status = FindCommand(invocation->command)->run(*invocation);
        }
        FinishOutput();
        return status;
    } catch (const CUsageError& error) {
        const std::string who =
            error.CommandName().empty() ? "torviq" : "torviq " + error.CommandName();
        report(who + ": " + error.what() + "\n" + UsageLine(error.CommandName()) + "\n");
        return error.Status();
    } catch (const CToolError& error) {
        report(std::string("torviq: ") + error.what() + "\n");
        return error.Status();
    } catch (const std::exception& error) {
        report(std::string("torviq: ") + error.what() + "\n");
        return kFailure;
    }
}

}  // namespace cli
