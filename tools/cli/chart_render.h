// The live chart drawn as text: one trace per channel over time, newest at
// the right, a value axis with the span's ends and middle, a time axis in
// seconds back from the latest reading, and a legend with each channel's
// last, least and greatest value. Braille characters give each text cell
// 2 x 4 dots; the ASCII form one point per cell, a character per channel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chart_model.h"

namespace cli {

enum class ChartGlyphs { kBraille, kAscii };

struct ChartLook {
    ChartGlyphs glyphs = ChartGlyphs::kAscii;
    bool colour = false;              // each channel in a colour of styled_text.h
    std::optional<ValueRange> range;  // fixed, else following the data
};

// Readings one text column shows.
int ReadingsPerColumn(ChartGlyphs glyphs);

// The columns a chart `columns` wide gives its traces.
int TraceColumns(int columns);

// The chart in at most `columns` x `rows` cells, as lines of styled text.
std::vector<std::string> DrawChart(const CChartModel& model, const ChartLook& look, int columns,
                                   int rows);

}  // namespace cli
