// A logged run as an SVG picture: one line per channel over the run's
// seconds, a time axis and a value axis with ticks, a legend and a title.
#pragma once

#include <optional>
#include <string>

#include "chart_model.h"
#include "logged_run.h"

namespace cli {

// The picture's plot area, in the SVG's user units.
constexpr double kPlotLeft = 80, kPlotTop = 60, kPlotRight = 800, kPlotBottom = 470;
constexpr double kPictureWidth = 960, kPictureHeight = 540;

// The value span a picture of `run` draws: `fixed`, else the values'
// least to greatest widened by a twentieth on each side (at least 1).
struct PictureSpan {
    double low = 0;
    double high = 0;
};
PictureSpan SpanOf(const LoggedRun& run, const std::optional<ValueRange>& fixed);

// The whole SVG document.
std::string RunPicture(const LoggedRun& run, const std::string& title,
                       const std::optional<ValueRange>& fixed);

}  // namespace cli
