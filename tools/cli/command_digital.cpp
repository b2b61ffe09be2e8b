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

std::string StatesRow(const char* label, const Lines& lines) {
    char row[96];
    std::snprintf(row, sizeof row, "  %-8s %s  %s", label, LinesAsBits(lines).c_str(),
                  Hex(LinesAsWord(lines), 4).c_str());
    return row;
}

class DigitalInputReading : public Reading {
public:
    DigitalInputReading(ModulePort& port, const Target& target) : port_(port), target_(target) {}

    void Take() override {
        lines_ = port_.GetDI();
        time_ = Timestamp(WallClock::now());
        ++number_;
    }

    std::vector<std::string> Rows() const override {
        std::vector<std::string> rows{Title() + " at " + time_};
        for (const auto& row : LinesRows(lines_)) rows.push_back(row);
        return rows;
    }

    std::vector<std::string> Screen(int number, const Watch& watch) const override {
        std::vector<std::string> rows = WatchHeading(Title(), number, watch, time_);
        for (const auto& row : LinesRows(lines_)) rows.push_back(row);
        return rows;
    }

    std::string Line() const override {
        return time_ + "  " + LinesAsBits(lines_) + "  " + Hex(LinesAsWord(lines_), 4);
    }

    Json ToJson() const override {
        Json result = ModuleJson(target_.port, target_.address);
        result["time"] = time_;
        result["reading"] = number_;
        result["inputs"] = LinesJson(lines_);
        return result;
    }

private:
    std::string Title() const {
        return ModuleName(target_.address, target_.port) + ": digital inputs";
    }

    ModulePort& port_;
    const Target& target_;
    Lines lines_{};
    std::string time_;
    int number_ = 0;
};

}  // namespace

ExitStatus RunDigitalOut(const Invocation& invocation) {
    const Target& target = invocation.target;
    const std::string module = ModuleName(target.address, target.port);
    ModulePort port(target);
    const Lines before = port.GetDO();
    if (!invocation.lineChange) {
        if (invocation.json) {
            Json result = ModuleJson(target.port, target.address);
            result["outputs"] = LinesJson(before);
            PrintJson(result);
        } else {
            std::printf("%s: digital outputs\n", module.c_str());
            PrintRows(LinesRows(before));
        }
        return kSuccess;
    }

    const Lines wanted = ApplyLineChange(*invocation.lineChange, before);
    port.SetDO(wanted);
    const Lines after = port.GetDO();
    if (invocation.json) {
        Json result = ModuleJson(target.port, target.address);
        result["before"] = LinesJson(before);
        result["written"] = LinesJson(wanted);
        result["after"] = LinesJson(after);
        PrintJson(result);
    } else {
        std::printf("%s: digital outputs, lines 0-15\n", module.c_str());
        PrintRows(
            {StatesRow("before", before), StatesRow("written", wanted), StatesRow("after", after)});
    }
    if (after != wanted) {
        throw ToolError(kReadBackDiffers, module + ": the digital outputs read back " +
                                              Hex(LinesAsWord(after), 4) + " after " +
                                              Hex(LinesAsWord(wanted), 4) + " was written");
    }
    return kSuccess;
}

ExitStatus RunDigitalIn(const Invocation& invocation) {
    ModulePort port(invocation.target);
    DigitalInputReading reading(port, invocation.target);
    return RunReadings(reading, invocation.watch, invocation.json);
}

}  // namespace cli
