// torviq ai and ao: analog inputs (once, or watched with min/max and an
// optional CSV log) and an analog output written and read back.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "console_caps.h"
#include "csv_log.h"
#include "live_chart.h"
#include "module_port.h"
#include "numbers.h"
#include "output.h"
#include "readings.h"
#include "terminal.h"
#include "tool_error.h"

namespace cli {
namespace {

// The heading in Screen pads with this same width, so the min and max titles stay above their
// columns if it changes.
constexpr int kBarWidth = 32;

// Keeps the latest reading and the least and greatest value of each channel since the run began.
// Take must run before the const methods, which only format what it stored. The port, invocation,
// log and chart belong to the caller and must outlive this object.
class CAnalogReading : public CReading {
public:
    CAnalogReading(CModulePort& port, const Invocation& invocation, CCsvLog* csv, CLiveChart* chart)
        : port(port), invocation(invocation), csv(csv), chart(chart) {}

    // The port is read before a member changes, so if ReadAD throws, the earlier values, time,
    // count and extremes stay as they were and nothing is logged or charted.
    void Take() override {
        // Stamped with when it began, as the watch schedules readings.
        const auto began = WallClock::now();
        values = port.ReadAD(invocation.firstChannel, invocation.lastChannel);
        takenAt = Timestamp(began);
        ++readingNumber;
        // The first reading seeds both extremes. Starting from zero would give readings 500, 480,
        // 510 a minimum of 0, where this gives 480 and a maximum of 510.
        if (minima.empty()) {
            minima = maxima = values;
        } else {
            // Indexes all three vectors by the size of the new reading, which relies on each
            // reading having as many values as the first; the channel range stays fixed for the
            // run.
            for (std::size_t i = 0; i < values.size(); ++i) {
                minima[i] = std::min(minima[i], values[i]);
                maxima[i] = std::max(maxima[i], values[i]);
            }
        }
        if (csv && !StopRequested()) csv->Add(takenAt, values);  // nothing after Ctrl-C
        if (chart) chart->Add(values);
    }

    std::vector<std::string> Rows() const override {
        std::vector<std::string> rows{Title() + " at " + takenAt};
        for (std::size_t i = 0; i < values.size(); ++i) {
            char row[64];
            std::snprintf(row, sizeof row, "  ch %3d  %5d  %s", Channel(i), values[i],
                          Hex(values[i], 4).c_str());
            rows.push_back(row);
        }
        return rows;
    }

    // With a chart the heading rows are handed to it and the table below is not built.
    std::vector<std::string> Screen(int number, const Watch& watch) const override {
        std::vector<std::string> rows = WatchHeading(Title(), number, watch, takenAt);
        if (chart) return chart->Screen(rows, ScreenSizeNow());
        // Fifteen characters come before the bar here and in each row below; change the two
        // formats together.
        rows.push_back("    ch  value  " + std::string(kBarWidth, ' ') + "    min    max");
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The fixed fields take 29 characters, which leaves 130 bytes for the bar: enough for
            // 32 cells of up to four bytes each. snprintf cuts a longer row off instead of
            // overrunning.
            char row[160];
            std::snprintf(row, sizeof row, "  %4d  %5d  %s  %5d  %5d", Channel(i), values[i],
                          Bar(values[i], kBarWidth).c_str(), minima[i], maxima[i]);
            rows.push_back(row);
        }
        return rows;
    }

    std::string Line() const override {
        if (chart) {
            // The whole chart, printed anew for a terminal that cannot redraw.
            std::string text;
            for (const auto& row :
                 chart->Screen(WatchHeading(Title(), readingNumber, invocation.watch, takenAt),
                               ScreenSizeNow())) {
                text += (text.empty() ? "" : "\n") + row;
            }
            return text;
        }
        std::string line = takenAt;
        for (std::size_t i = 0; i < values.size(); ++i) {
            line += "  ch" + std::to_string(Channel(i)) + " " + std::to_string(values[i]);
        }
        return line;
    }

    // The values are in channel order from "first", so entry i belongs to channel first + i. The
    // running minima and maxima are left out.
    Json ToJson() const override {
        Json result = ModuleJson(invocation.target.port, invocation.target.address);
        result["time"] = takenAt;
        result["reading"] = readingNumber;
        result["first"] = invocation.firstChannel;
        result["last"] = invocation.lastChannel;
        result["values"] = values;
        return result;
    }

private:
    // Turns a place in the vectors into a channel number: with first channel 4, index 2 is channel
    // 6.
    int Channel(std::size_t index) const {
        return invocation.firstChannel + static_cast<int>(index);
    }

    std::string Title() const {
        return ModuleName(invocation.target.address, invocation.target.port) + ": analog inputs " +
               std::to_string(invocation.firstChannel) + "-" +
               std::to_string(invocation.lastChannel);
    }

    CModulePort& port;
    const Invocation& invocation;
    // Null when no log was asked for; the same holds for the chart, and Take tests both.
    CCsvLog* csv;
    CLiveChart* chart;
    std::vector<int> values, minima, maxima;
    std::string takenAt;
    int readingNumber = 0;
};

}  // namespace

// The log and chart are made only on request and passed on as plain pointers. They are declared
// before the reading, so they are destroyed after it.
ExitStatus RunAnalogIn(const Invocation& invocation) {
    CModulePort port(invocation.target);
    std::unique_ptr<CCsvLog> csv;
    if (!invocation.csvPath.empty()) {
        csv = std::make_unique<CCsvLog>(invocation.csvPath, invocation.firstChannel,
                                        invocation.lastChannel);
    }
    std::unique_ptr<CLiveChart> chart;
    if (invocation.plot.enabled) {
        chart = std::make_unique<CLiveChart>(invocation, ScreenCanRedraw());
    }
    CAnalogReading reading(port, invocation, csv.get(), chart.get());
    return RunReadings(reading, invocation.watch, invocation.json);
}

// Writes only when a value was given, but reads back either way, so the printed figure comes from
// the module and not from the command line.
ExitStatus RunAnalogOut(const Invocation& invocation) {
    const Target& target = invocation.target;
    const std::string what = ModuleName(target.address, target.port) + ": analog output " +
                             std::to_string(invocation.channel);
    CModulePort port(target);
    if (invocation.value) port.WriteDA(invocation.channel, *invocation.value);
    const int readBack = port.GetDA(invocation.channel);
    if (invocation.json) {
        Json result = ModuleJson(target.port, target.address);
        result["channel"] = invocation.channel;
        if (invocation.value) result["written"] = *invocation.value;
        result["read_back"] = readBack;
        PrintJson(result);
    } else {
        const std::string readBackText =
            "reads back " + std::to_string(readBack) + " (" + Hex(readBack, 4) + ")";
        PrintRows({invocation.value ? what + ": wrote " + std::to_string(*invocation.value) + " (" +
                                          Hex(*invocation.value, 4) + "), " + readBackText
                                    : what + " " + readBackText});
    }
    // Checked after printing, so the result is shown even when the command fails: writing 800 and
    // reading back 799 prints both numbers, then throws. Without a written value there is nothing
    // to compare.
    if (invocation.value && readBack != *invocation.value) {
        throw CToolError(kReadBackDiffers, what + " reads back " + std::to_string(readBack) +
                                               " after " + std::to_string(*invocation.value) +
                                               " was written");
    }
    return kSuccess;
}

}  // namespace cli
