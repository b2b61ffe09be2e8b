#include "readings.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "terminal.h"

namespace cli {
namespace {

using Steady = std::chrono::steady_clock;

// Waits until `due`; true when Ctrl-C came first.
bool WaitUntil(Steady::time_point due) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Steady::now());
    if (left.count() <= 0) return StopRequested();
    return WaitUnlessStopped(static_cast<int>(left.count()));
}

}  // namespace

std::vector<std::string> WatchHeading(const std::string& title, int number, const Watch& watch,
                                      const std::string& time) {
    return {title + ", every " + std::to_string(watch.intervalMs) + " ms",
            "reading " + std::to_string(number) +
                (watch.count ? " of " + std::to_string(watch.count) : "") + " at " + time +
                "   Ctrl-C stops"};
}

ExitStatus RunReadings(CReading& reading, const Watch& watch, bool json) {
    if (!watch.enabled) {
        reading.Take();
        if (json) {
            PrintJson(reading.ToJson());
        } else {
            PrintRows(reading.Rows());
        }
        return kSuccess;
    }

    CCtrlCHandler ctrlC;
    std::unique_ptr<CLiveBlock> screen;
    if (!json && OutputIsTerminal()) screen = std::make_unique<CLiveBlock>();
    const auto start = Steady::now();
    int taken = 0;
    for (int number = 1; watch.count == 0 || number <= watch.count; ++number) {
        if (number > 1 &&
            WaitUntil(start + std::chrono::milliseconds(watch.intervalMs) * (number - 1))) {
            break;
        }
        reading.Take();
        ++taken;
        if (json) {
            PrintJson(reading.ToJson());
        } else if (screen) {
            screen->Draw(reading.Screen(number, watch));
        } else {
            PrintRows({reading.Line()});
        }
        if (StopRequested()) break;
    }
    if (StopRequested()) {
        // Once more, over the ^C that the terminal echoed into it.
        if (screen && taken > 0) screen->Repaint(reading.Screen(taken, watch));
        screen.reset();  // the cursor back, below the screen
        std::fflush(stdout);
        std::fprintf(stderr, "torviq: stopped by Ctrl-C after %d reading%s\n", taken,
                     taken == 1 ? "" : "s");
    }
    return kSuccess;
}

}  // namespace cli
