// torviq info and set-info: a module's information record and its settings.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "module_port.h"
#include "output.h"
#include "terminal.h"
#include "tool_error.h"

namespace cli {
namespace {

// Compares just the three bytes that set-info can change; a difference elsewhere in the record
// does not count as a failed write.
bool SameSettings(const DeviceInfo& a, const DeviceInfo& b) {
    return a.byteA == b.byteA && a.byteB == b.byteB && a.byteC == b.byteC;
}

std::string SettingsText(const DeviceInfo& info) {
    return "byteA " + std::to_string(info.byteA) + ", byteB " + std::to_string(info.byteB) +
           ", byteC " + std::to_string(info.byteC);
}

std::vector<std::string> RecordRows(const std::string& title, const DeviceInfo& info) {
    std::vector<std::string> rows{title};
    const auto fields = InfoRows(info);
    rows.insert(rows.end(), fields.begin(), fields.end());
    return rows;
}

void PrintRecord(const std::string& title, const DeviceInfo& info) {
    PrintRows(RecordRows(title, info));
}

// Asks on the terminal, after `shown` (on standard error, where the
// question goes); anything but y or yes declines.
bool Confirmed(const std::vector<std::string>& shown, const std::string& question) {
    std::fflush(stdout);
    for (const std::string& row : shown) std::fprintf(stderr, "%s\n", row.c_str());
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    const auto answer = ReadInputLine();
    return answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
}

}  // namespace

ExitStatus RunInfo(const Invocation& invocation) {
    const Target& target = invocation.target;
    CModulePort port(target);
    const DeviceInfo info = port.GetInfo();
    if (invocation.json) {
        Json result = ModuleJson(target.port, target.address);
        result["info"] = InfoJson(info);
        PrintJson(result);
    } else {
        PrintRecord(ModuleName(target.address, target.port), info);
    }
    return kSuccess;
}

ExitStatus RunSetInfo(const Invocation& invocation) {
    const Target& target = invocation.target;
    const std::string module = ModuleName(target.address, target.port);
    // Refused before the port is opened: nobody could answer the question.
    if (!invocation.yes && !InputIsTerminal()) {
        throw CToolError(kNotConfirmed, "set-info changes the settings of " + module +
                                            ": confirm on a terminal or give --yes");
    }
    CModulePort port(target);
    const DeviceInfo before = port.GetInfo();
    DeviceInfo wanted = before;
    if (invocation.byteA) wanted.byteA = *invocation.byteA;
    if (invocation.byteB) wanted.byteB = *invocation.byteB;
    if (invocation.byteC) wanted.byteC = *invocation.byteC;
    const bool asking = !invocation.yes;
    // The question comes after the record it is about. Standard output
    // shows the record above it only on the terminal, as text; otherwise
    // (a pipe, a file, JSON) the record is shown with the question, and
    // standard output gets its copy once the question is answered.
    const bool shownWithQuestion = asking && (invocation.json || !OutputIsTerminal());
    const std::string beforeTitle = module + ", before:";
    if (!invocation.json && !shownWithQuestion) PrintRecord(beforeTitle, before);
    bool confirmed = true;
    if (asking) {
        confirmed = Confirmed(
            shownWithQuestion ? RecordRows(beforeTitle, before) : std::vector<std::string>{},
            "write " + SettingsText(wanted) + " to " + module + "?");
    }
    if (!invocation.json && shownWithQuestion) PrintRecord(beforeTitle, before);
    if (!confirmed)
        throw CToolError(kNotConfirmed, "not confirmed; nothing was written to " + module);
    port.SetInfo(wanted);
    const DeviceInfo after = port.GetInfo();
    if (invocation.json) {
        Json result = ModuleJson(target.port, target.address);
        result["before"] = InfoJson(before);
        result["written"] =
            Json{{"byteA", wanted.byteA}, {"byteB", wanted.byteB}, {"byteC", wanted.byteC}};
        result["after"] = InfoJson(after);
        PrintJson(result);
    } else {
        PrintRecord(module + ", after:", after);
    }
    if (!SameSettings(after, wanted)) {
        throw CToolError(kReadBackDiffers, module + " reports " + SettingsText(after) + " after " +
                                               SettingsText(wanted) + " was written");
    }
    return kSuccess;
}

}  // namespace cli
