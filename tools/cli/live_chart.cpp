/*
 * Keeps readings with the time each was added and turns them into screen lines on request. The
 * look is settled once, in the constructor; Add feeds the model, and Screen draws from it without
 * changing it.
 */
#include "live_chart.h"

#include "console_caps.h"

namespace cli {
namespace {

// Readings kept: enough for a chart across the widest terminal.
constexpr std::size_t kKeptReadings = 4096;
constexpr ScreenSize kUnknownSize{80, 24};

ChartLook LookFor(const Plot& plot, bool redrawn) {
    ChartLook look;
    look.range = plot.range;
    look.colour = redrawn && ShowsColour();
    // Braille that was asked for is used even when the chart is not redrawn; the automatic choice
    // needs both a redrawn chart and a terminal that shows it.
    const bool braille = plot.glyphs == PlotGlyphs::kBraille ||
                         (plot.glyphs == PlotGlyphs::kAuto && redrawn && ShowsBraille());
    look.glyphs = braille ? ChartGlyphs::kBraille : ChartGlyphs::kAscii;
    return look;
}

}  // namespace

CLiveChart::CLiveChart(const Invocation& invocation, bool redrawn)
    : model(invocation.firstChannel, invocation.lastChannel, kKeptReadings),
      look(LookFor(invocation.plot, redrawn)) {}

void CLiveChart::Add(const std::vector<int>& values) {
    const auto now = std::chrono::steady_clock::now();
    // The first reading defines time 0, and the steady clock keeps later times unaffected by
    // changes to the system's date.
    if (!anyAdded) started = now;
    anyAdded = true;
    model.Add(std::chrono::duration<double>(now - started).count(), values);
}

std::vector<std::string> CLiveChart::Screen(const std::vector<std::string>& heading,
                                            ScreenSize size) const {
    if (size.columns <= 0 || size.rows <= 0) size = kUnknownSize;
    // One column and one row stay free, as FitToScreen keeps them.
    std::vector<std::string> lines = heading;
    // For 80 x 24 and a heading of 3 lines the chart gets 79 columns and 20 rows.
    const auto chart =
        DrawChart(model, look, size.columns - 1, size.rows - 1 - static_cast<int>(heading.size()));
    lines.insert(lines.end(), chart.begin(), chart.end());
    return lines;
}

}  // namespace cli
