// Errors that end a torviq run: the message to show and the exit status.
#ifndef TORVIQ_CLI_TOOL_ERROR_H
#define TORVIQ_CLI_TOOL_ERROR_H

#include <stdexcept>
#include <string>

#include "exit_status.h"

namespace cli {

class ToolError : public std::runtime_error {
public:
    ToolError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

// A refused command line: the reason, and the command whose usage line is
// shown with it (empty for the program as a whole).
class UsageError : public ToolError {
public:
    UsageError(std::string command, const std::string& reason)
        : ToolError(kUsage, reason), command_(std::move(command)) {}
    const std::string& command() const { return command_; }

private:
    std::string command_;
};

}  // namespace cli

#endif  // TORVIQ_CLI_TOOL_ERROR_H
