#include "readings.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "terminal.h"
#include "tool_error.h"

namespace cli {
namespace {

using Steady = std::chrono::steady_clock;

}  // namespace

std::vector<std::string> WatchHeading(const std::string& title, int number, const Watch& watch,
                                      const std::string& time) {
    return {title + ", every " + std::to_string(watch.intervalMs) + " ms",
            "reading " + std::to_string(number) +
                (watch.count ? " of " + std::to_string(watch.count) : "") + " at " + time +
                "   Ctrl-C stops"};
}

ExitStatus RunReadings(CReading& reading, const Watch& watch, bool json) {
    CCtrlCHandler ctrlC;
    if (!watch.enabled) {
        reading.Take();
        if (json) {
            PrintJson(reading.ToJson());
        } else {
            PrintRows(reading.Rows());
        }
        return kSuccess;
    }

    std::unique_ptr<CLiveBlock> screen;
    if (!json && ScreenCanRedraw()) screen = std::make_unique<CLiveBlock>();
    std::vector<std::string> drawn;  // the screen as last drawn
    const auto interval = std::chrono::milliseconds(watch.intervalMs);
    int taken = 0;
    auto started = Steady::now();
    for (int number = 1; watch.count == 0 || number <= watch.count; ++number) {
        if (number > 1) {
            // One interval after the last reading began; a reading missed
            // in a stall is skipped, not made up.
            const auto due = started + interval;
            WaitEnd end = WaitEnd::kTimeElapsed;
            while (
                (end = WaitForEvent(static_cast<int>(
                     std::chrono::ceil<std::chrono::milliseconds>(due - Steady::now()).count()))) ==
                WaitEnd::kResized) {
                // Made afresh for the new size, as a chart must be.
                if (screen && !drawn.empty()) drawn = reading.Screen(number - 1, watch);
                if (screen) screen->Draw(drawn);
            }
            if (end == WaitEnd::kStopRequested) break;
            if (end == WaitEnd::kOutputClosed) throw COutputError("the reader closed the pipe");
        }
        started = Steady::now();
        try {
            reading.Take();
        } catch (const CInterrupted&) {
            break;  // nothing is shown or logged after Ctrl-C
        }
        if (StopRequested()) break;
        ++taken;
        if (json) {
            PrintJson(reading.ToJson());
        } else if (screen) {
            drawn = reading.Screen(number, watch);
            screen->Draw(drawn);
        } else {
            PrintRows({reading.Line()});
        }
    }
    if (!StopRequested()) return kSuccess;
    // Once more, over the ^C that the terminal echoed into it.
    if (screen && !drawn.empty()) screen->Repaint(drawn);
    screen.reset();  // the cursor back, below the screen
    std::fflush(stdout);
    std::fprintf(stderr, "torviq: stopped by Ctrl-C after %d reading%s\n", taken,
                 taken == 1 ? "" : "s");
    return kInterrupted;
}

}  // namespace cli
