// torviq do and di: the 16 digital outputs read, or changed and read back;
// the 16 digital inputs, once or watched.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "module_port.h"
#include "numbers.h"
#include "output.h"
#include "readings.h"
#include "tool_error.h"

namespace cli {
namespace {

// The label is padded to eight characters, one more than "written" needs, so the states of the
// before, written and after rows stand under each other and can be compared by eye.
std::string StatesRow(const char* label, const Lines& lines) {
    char row[96];
    std::snprintf(row, sizeof row, "  %-8s %s  %s", label, LinesAsBits(lines).c_str(),
                  Hex(LinesAsWord(lines), 4).c_str());
    return row;
}

// Holds one set of input states with its time and number. Take() replaces them, and the formatting
// methods work from that stored copy, so the bits and the word in a line come from the same
// reading.
class CDigitalInputReading : public CReading {
public:
    CDigitalInputReading(CModulePort& port, const Target& target) : port(port), target(target) {}

    void Take() override {
        // Stamped with when it began, as the watch schedules readings.
        const auto began = WallClock::now();
        lines = port.GetDI();
        takenAt = Timestamp(began);
        ++readingNumber;
    }

    std::vector<std::string> Rows() const override {
        std::vector<std::string> rows{Title() + " at " + takenAt};
        for (const auto& row : LinesRows(lines)) rows.push_back(row);
        return rows;
    }

    std::vector<std::string> Screen(int number, const Watch& watch) const override {
        std::vector<std::string> rows = WatchHeading(Title(), number, watch, takenAt);
        for (const auto& row : LinesRows(lines)) rows.push_back(row);
        return rows;
    }

    std::string Line() const override {
        return takenAt + "  " + LinesAsBits(lines) + "  " + Hex(LinesAsWord(lines), 4);
    }

    Json ToJson() const override {
        Json result = ModuleJson(target.port, target.address);
        result["time"] = takenAt;
        result["reading"] = readingNumber;
        result["inputs"] = LinesJson(lines);
        return result;
    }

private:
    std::string Title() const {
        return ModuleName(target.address, target.port) + ": digital inputs";
    }

    // Both references must outlive the reading. RunDigitalIn meets this by creating the port first
    // and by taking the target from the invocation of its caller.
    CModulePort& port;
    const Target& target;
    // Value-initialised, so the states are defined even before the first Take().
    Lines lines{};
    std::string takenAt;
    int readingNumber = 0;
};

}  // namespace

// Reads the outputs first in every case. Without a change it prints them and stops; with one it
// writes the new states, reads them again and fails if the module reports anything else.
ExitStatus RunDigitalOut(const Invocation& invocation) {
    const Target& target = invocation.target;
    const std::string module = ModuleName(target.address, target.port);
    CModulePort port(target);
    const Lines before = port.GetDO();
    // An empty lineChange means that no states were given on the command line, so this branch must
    // return before anything is written.
    if (!invocation.lineChange) {
        if (invocation.json) {
            Json result = ModuleJson(target.port, target.address);
            result["outputs"] = LinesJson(before);
            PrintJson(result);
        } else {
            std::vector<std::string> rows{module + ": digital outputs"};
            const auto lines = LinesRows(before);
            rows.insert(rows.end(), lines.begin(), lines.end());
            PrintRows(rows);
        }
        return kSuccess;
    }

    const Lines wanted = ApplyLineChange(*invocation.lineChange, before);
    port.SetDO(wanted);
    const Lines after = port.GetDO();
    if (invocation.json) {
        Json result = ModuleJson(target.port, target.address);
        // Three separate states go out: what was found, what was asked for and what the module
        // then reported.
        result["before"] = LinesJson(before);
        result["written"] = LinesJson(wanted);
        result["after"] = LinesJson(after);
        PrintJson(result);
    } else {
        PrintRows({module + ": digital outputs, lines 0-15", StatesRow("before", before),
                   StatesRow("written", wanted), StatesRow("after", after)});
    }
    // Checked after printing, so all three states are already on the output when the error is
    // thrown. The comparison covers the full set of lines, so one line that did not follow is
    // enough to fail.
    if (after != wanted) {
        throw CToolError(kReadBackDiffers, module + ": the digital outputs read back " +
                                               Hex(LinesAsWord(after), 4) + " after " +
                                               Hex(LinesAsWord(wanted), 4) + " was written");
    }
    return kSuccess;
}

ExitStatus RunDigitalIn(const Invocation& invocation) {
    CModulePort port(invocation.target);
    CDigitalInputReading reading(port, invocation.target);
    return RunReadings(reading, invocation.watch, invocation.json);
}

}  // namespace cli
