// torviq ai and ao: analog inputs (once, or watched with min/max and an
// optional CSV log) and an analog output written and read back.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "csv_log.h"
#include "module_port.h"
#include "numbers.h"
#include "output.h"
#include "readings.h"
#include "tool_error.h"

namespace cli {
namespace {

constexpr int kBarWidth = 32;

class AnalogReading : public Reading {
public:
    AnalogReading(ModulePort& port, const Invocation& invocation, CsvLog* csv)
        : port_(port), invocation_(invocation), csv_(csv) {}

    void Take() override {
        values_ = port_.ReadAD(invocation_.firstChannel, invocation_.lastChannel);
        time_ = Timestamp(WallClock::now());
        ++number_;
        if (minima_.empty()) {
            minima_ = maxima_ = values_;
        } else {
            for (std::size_t i = 0; i < values_.size(); ++i) {
                minima_[i] = std::min(minima_[i], values_[i]);
                maxima_[i] = std::max(maxima_[i], values_[i]);
            }
        }
        if (csv_) csv_->Add(time_, values_);
    }

    std::vector<std::string> Rows() const override {
        std::vector<std::string> rows{Title() + " at " + time_};
        for (std::size_t i = 0; i < values_.size(); ++i) {
            char row[64];
            std::snprintf(row, sizeof row, "  ch %3d  %5d  %s", Channel(i), values_[i],
                          Hex(values_[i], 4).c_str());
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<std::string> Screen(int number, const Watch& watch) const override {
        std::vector<std::string> rows = WatchHeading(Title(), number, watch, time_);
        rows.push_back("    ch  value  " + std::string(kBarWidth, ' ') + "    min    max");
        for (std::size_t i = 0; i < values_.size(); ++i) {
            char row[160];
            std::snprintf(row, sizeof row, "  %4d  %5d  %s  %5d  %5d", Channel(i), values_[i],
                          Bar(values_[i], kBarWidth).c_str(), minima_[i], maxima_[i]);
            rows.push_back(row);
        }
        return rows;
    }

    std::string Line() const override {
        std::string line = time_;
        for (std::size_t i = 0; i < values_.size(); ++i) {
            line += "  ch" + std::to_string(Channel(i)) + " " + std::to_string(values_[i]);
        }
        return line;
    }

    Json ToJson() const override {
        Json result = ModuleJson(invocation_.target.port, invocation_.target.address);
        result["time"] = time_;
        result["reading"] = number_;
        result["first"] = invocation_.firstChannel;
        result["last"] = invocation_.lastChannel;
        result["values"] = values_;
        return result;
    }

private:
    int Channel(std::size_t index) const {
        return invocation_.firstChannel + static_cast<int>(index);
    }

    std::string Title() const {
        return ModuleName(invocation_.target.address, invocation_.target.port) +
               ": analog inputs " + std::to_string(invocation_.firstChannel) + "-" +
               std::to_string(invocation_.lastChannel);
    }

    ModulePort& port_;
    const Invocation& invocation_;
    CsvLog* csv_;
    std::vector<int> values_, minima_, maxima_;
    std::string time_;
    int number_ = 0;
};

}  // namespace

ExitStatus RunAnalogIn(const Invocation& invocation) {
    ModulePort port(invocation.target);
    std::unique_ptr<CsvLog> csv;
    if (!invocation.csvPath.empty()) {
        csv = std::make_unique<CsvLog>(invocation.csvPath, invocation.firstChannel,
                                       invocation.lastChannel);
    }
    AnalogReading reading(port, invocation, csv.get());
    return RunReadings(reading, invocation.watch, invocation.json);
}

ExitStatus RunAnalogOut(const Invocation& invocation) {
    const Target& target = invocation.target;
    const std::string what = ModuleName(target.address, target.port) + ": analog output " +
                             std::to_string(invocation.channel);
    ModulePort port(target);
    if (invocation.value) port.WriteDA(invocation.channel, *invocation.value);
    const int readBack = port.GetDA(invocation.channel);
    if (invocation.json) {
        Json result = ModuleJson(target.port, target.address);
        result["channel"] = invocation.channel;
        if (invocation.value) result["written"] = *invocation.value;
        result["read_back"] = readBack;
        PrintJson(result);
    } else if (invocation.value) {
        std::printf("%s: wrote %d (%s), reads back %d (%s)\n", what.c_str(), *invocation.value,
                    Hex(*invocation.value, 4).c_str(), readBack, Hex(readBack, 4).c_str());
    } else {
        std::printf("%s reads back %d (%s)\n", what.c_str(), readBack, Hex(readBack, 4).c_str());
    }
    if (invocation.value && readBack != *invocation.value) {
        throw ToolError(kReadBackDiffers, what + " reads back " + std::to_string(readBack) +
                                              " after " + std::to_string(*invocation.value) +
                                              " was written");
    }
    return kSuccess;
}

}  // namespace cli
