// Errors that end a torviq run: the message to show and the exit status.
#pragma once

#include <stdexcept>
#include <string>

#include "exit_status.h"

namespace cli {

class CToolError : public std::runtime_error {
public:
    CToolError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), exitStatus(status) {}
    ExitStatus Status() const { return exitStatus; }

private:
    ExitStatus exitStatus;
};

// A refused command line: the reason, and the command whose usage line is
// shown with it (empty for the program as a whole).
class CUsageError : public CToolError {
public:
    CUsageError(std::string command, const std::string& reason)
        : CToolError(kUsage, reason), commandName(std::move(command)) {}
    const std::string& CommandName() const { return commandName; }

private:
    std::string commandName;
};

// Ctrl-C ended the run: nothing more is written to standard output.
class CInterrupted : public CToolError {
public:
    CInterrupted() : CToolError(kInterrupted, "stopped by Ctrl-C") {}
};

// Standard output did not take what was written: a full disk, a pipe whose
// reader has gone.
class COutputError : public CToolError {
public:
    explicit COutputError(const std::string& reason)
        : CToolError(kOutputFailed, "standard output: " + reason) {}
};

}  // namespace cli
