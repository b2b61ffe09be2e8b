// The checks of the chart's options: --plot [MODE] and --range LO:HI.
#include <CLI/CLI.hpp>

#include "numbers.h"
#include "option_checks.h"

namespace cli {

void AddPlotOptions(CLI::App& sub, RawOptions& raw) {
    // A bare --plot stores "auto", which CheckPlot accepts like a typed mode.
    sub.add_option("--plot", raw.plot,
                   "with --watch: a live chart instead of the table; MODE braille, ascii or "
                   "auto (default: Braille where the terminal shows it)")
        ->expected(0, 1)
        ->default_str("auto")
        ->type_name("[MODE]");
    sub.add_option("--range", raw.range,
                   "with --plot: the value axis fixed from LO to HI (default: following the "
                   "data)")
        ->type_name("LO:HI");
}

std::optional<ValueRange> CheckRange(const CChecker& check, const RawOptions& raw) {
    if (raw.range.empty()) return std::nullopt;
    const std::size_t colon = raw.range.find(':');
    const auto low = ParseNumber(raw.range.substr(0, colon));
    // Without a colon, colon + 1 would wrap to 0 and HI would read the whole text, so HI is left
    // without a value and "100" is refused as not LO:HI.
    const auto high =
        colon == std::string::npos ? std::nullopt : ParseNumber(raw.range.substr(colon + 1));
    if (!low || !high || *low > 65535 || *high > 65535) {
        check.Refuse("--range '" + raw.range + "' is not LO:HI with values 0-65535");
    }
    // Equal ends are refused too: 100:100 would give the axis no span.
    if (*low >= *high) check.Refuse("--range '" + raw.range + "' is empty: LO must be below HI");
    return ValueRange{*low, *high};
}

void CheckPlot(const CChecker& check, const CLI::App& sub, const RawOptions& raw,
               Invocation& invocation) {
    Plot& plot = invocation.plot;
    plot.enabled = sub.count("--plot") > 0;
    if (plot.enabled) {
        // CheckWatch sets this flag; before it has run the flag is still false and every --plot
        // would be refused here.
        if (!invocation.watch.enabled) check.Refuse("--plot needs --watch");
        if (invocation.json) check.Refuse("--plot and --json: give one");
        // No branch handles "auto", since glyphs already starts as kAuto.
        if (raw.plot == "braille") {
            plot.glyphs = PlotGlyphs::kBraille;
        } else if (raw.plot == "ascii") {
            plot.glyphs = PlotGlyphs::kAscii;
        } else if (raw.plot != "auto") {
            check.Refuse("--plot '" + raw.plot + "' is not braille, ascii or auto");
        }
    }
    // Tested before the range is parsed, so a range without --plot gets this refusal even when its
    // text is malformed.
    if (!raw.range.empty() && !plot.enabled) check.Refuse("--range needs --plot");
    plot.range = CheckRange(check, raw);
}

}  // namespace cli
