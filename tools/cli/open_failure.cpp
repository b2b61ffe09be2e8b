/*
 * Builds the message for a port that did not open by repeating the opening and reading what the
 * library traces about it. ReadTracedReason redirects the trace variable to a scratch file for the
 * retry, puts it back, and lets FindReason search the lines. The reason is optional: without one,
 * the message still names the port. The variable is shared state, so its saving and restoring must
 * stay paired.
 */
#include "open_failure.h"

#include <cstdio>
#include <fstream>
#include <optional>

#include "process.h"
#include "torviq_dll.h"

namespace cli {
namespace {

constexpr char kVariable[] = "TORVIQ_TRACE";
constexpr char kSeparator[] = " | ";

// "/dev/ttyS2: no such port (...)" from the trace line of a failed opening:
// "... | open PATH at N baud | not opened: REASON".
std::optional<std::string> FindReason(const std::string& line) {
    const std::string openField = std::string(kSeparator) + "open ";
    const std::string failedField = std::string(kSeparator) + "not opened: ";
    const std::size_t open = line.find(openField);
    const std::size_t failed = line.find(failedField);
    if (open == std::string::npos || failed == std::string::npos || failed < open) {
        return std::nullopt;
    }
    // For "open /dev/ttyS2 at 9600 baud" this is "/dev/ttyS2 at 9600 baud". The last " at " is
    // taken as the end of the path, so a path that contains " at " itself stays whole.
    const std::string opening =
        line.substr(open + openField.size(), failed - open - openField.size());
    const std::size_t at = opening.rfind(" at ");
    const std::string path = at == std::string::npos ? opening : opening.substr(0, at);
    return path + ": " + line.substr(failed + failedField.size());
}

// The opening once more, traced to a scratch file; the reason its line gives.
std::optional<std::string> ReadTracedReason(const Target& target) {
    const std::string scratch = MakeScratchFile();
    if (scratch.empty()) return std::nullopt;
    const std::optional<std::string> saved = GetVariable(kVariable);
    SetVariable(kVariable, scratch);
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(target.port);
    // The retry only opens the port and makes no module call, so the target's time-out is not
    // used.
    const bool opened = device != nullptr && TORVIQ_InitDevice(device, target.baud, 0, 0) == 1;
    TORVIQ_ReleaseDevice(device);
    // Restored only after the release, so the whole retry, closing included, runs with the trace
    // redirected.
    SetVariable(kVariable, saved);

    std::optional<std::string> reason;
    // If the port opens this time, there is no failure to explain and no reason is returned.
    if (!opened) {
        std::ifstream trace(scratch);
        for (std::string line; std::getline(trace, line);) {
            // The first line that yields a reason wins. The stream closes at the end of this
            // block, before the file is removed; Windows can refuse to delete an open file.
            if (!reason) reason = FindReason(line);
        }
    }
    std::remove(scratch.c_str());
    return reason;
}

}  // namespace

std::string OpenFailureMessage(const Target& target) {
    std::string message = "COM" + std::to_string(target.port) + ": the port could not be opened";
    if (const std::optional<std::string> reason = ReadTracedReason(target))
        message += ": " + *reason;
    const std::string hint = PortMappingHint(target.port);
    if (!hint.empty()) message += "\n" + hint;
    return message;
}

}  // namespace cli
