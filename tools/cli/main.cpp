// torviq: finds, reads and sets the modules on a serial line from a
// terminal, through the library's public API.
#include <cstdio>
#include <exception>

#include "commands.h"
#include "options.h"
#include "tool_error.h"

int main(int argc, char** argv) {
    using namespace cli;
    try {
        const auto invocation = ParseCommandLine(argc, argv);
        if (!invocation) return kSuccess;  // help was shown
        return RunCommand(*invocation);
    } catch (const UsageError& error) {
        const std::string who = error.command().empty() ? "torviq" : "torviq " + error.command();
        std::fprintf(stderr, "%s: %s\n%s\n", who.c_str(), error.what(),
                     UsageLine(error.command()).c_str());
        return error.status();
    } catch (const ToolError& error) {
        std::fprintf(stderr, "torviq: %s\n", error.what());
        return error.status();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torviq: %s\n", error.what());
        return kFailure;
    }
}
