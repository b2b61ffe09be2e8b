// The live chart of `ai --watch --plot`: the readings kept in a chart model
// and drawn for the terminal's size, in Braille or ASCII, coloured where
// the terminal shows colours.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "chart_model.h"
#include "chart_render.h"
#include "options.h"
#include "screen_fit.h"

namespace cli {

class CLiveChart {
public:
    // `redrawn`: drawn in place on a terminal; otherwise printed whole after
    // each reading, in ASCII without colour.
    CLiveChart(const Invocation& invocation, bool redrawn);

    void Add(const std::vector<int>& values);

    // The chart for a terminal of `size` that also shows `heading` above
    // it; 80 x 24 when the size is not known.
    std::vector<std::string> Screen(const std::vector<std::string>& heading, ScreenSize size) const;

private:
    CChartModel model;
    ChartLook look;
    std::chrono::steady_clock::time_point started;
    bool anyAdded = false;
};

}  // namespace cli
