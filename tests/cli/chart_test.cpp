// The tool's chart pieces without a terminal: the chart model's summaries
// and span, the Braille and ASCII drawing of known readings, and the
// measuring and cutting of styled text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart_model.h"
#include "chart_render.h"
#include "styled_text.h"

namespace cli {
namespace {

// The code points of a line of UTF-8 text.
std::u32string CodePoints(const std::string& text) {
    std::u32string points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        points += point;
        i += static_cast<std::size_t>(length);
    }
    return points;
}

TEST(ChartModel, SummariesFollowEveryReadingAndTheSpanOnlyTheShownOnes) {
    CChartModel model(4, 5, 3);
    const std::vector<std::vector<int>> readings = {{100, 7}, {40, 9}, {70, 8}, {60, 8}, {65, 8}};
    for (std::size_t i = 0; i < readings.size(); ++i) model.Add(0.5 * i, readings[i]);
    ASSERT_EQ(model.Readings(), 3u);  // the two oldest gone
    EXPECT_EQ(model.ValueOf(0, 0), 65);
    EXPECT_EQ(model.ValueOf(2, 0), 70);
    EXPECT_DOUBLE_EQ(model.SecondsOf(0) - model.SecondsOf(2), 1.0);
    const auto& first = model.Summaries()[0];
    EXPECT_EQ(first.channel, 4);
    EXPECT_EQ(first.last, 65);
    EXPECT_EQ(first.least, 40);  // since the start, not only what is kept
    EXPECT_EQ(first.greatest, 100);
    const auto& second = model.Summaries()[1];
    EXPECT_EQ(second.channel, 5);
    EXPECT_EQ(second.least, 7);
    EXPECT_EQ(second.greatest, 9);

    const ValueRange shown = model.Span(2, std::nullopt);  // 60, 65 and 8, 8
    EXPECT_EQ(shown.low, 8);
    EXPECT_EQ(shown.high, 65);
    const ValueRange fixed = model.Span(2, ValueRange{0, 1000});
    EXPECT_EQ(fixed.low, 0);
    EXPECT_EQ(fixed.high, 1000);
}

TEST(ChartModel, SteadyValueIsWidenedToSitMidChart) {
    CChartModel model(0, 0, 10);
    model.Add(0, {500});
    model.Add(1, {500});
    const ValueRange span = model.Span(10, std::nullopt);
    EXPECT_EQ(span.low, 499);
    EXPECT_EQ(span.high, 501);
}

// A chart of one channel that steps from 0 to 90 on a fixed 0-90 span, 8
// trace columns wide (15 columns with the axis) and 3 rows high.
std::vector<std::string> StepChart(ChartGlyphs glyphs, std::vector<int> values) {
    CChartModel model(0, 0, 100);
    for (std::size_t i = 0; i < values.size(); ++i) model.Add(0.1 * i, {values[i]});
    ChartLook look;
    look.glyphs = glyphs;
    look.range = ValueRange{0, 90};
    return DrawChart(model, look, 15, 3 + 2 + 1);
}

TEST(ChartRender, BrailleStepIsJoinedInItsColumn) {
    // Three readings: 0, 0, then 90. 12 dot rows: 90 is dot 0, 0 is dot 11.
    const auto lines = StepChart(ChartGlyphs::kBraille, {0, 0, 90});
    ASSERT_EQ(lines.size(), 6u);  // 3 rows, the time axis and its labels, the legend
    EXPECT_EQ(CodePoints(lines[0]).substr(0, 7), U"   90 \u2524");
    EXPECT_EQ(CodePoints(lines[2]).substr(0, 7), U"    0 \u2524");
    // The last cell holds the two newest readings: 0 in its left column
    // (dot 11, row 2 of the cell's 4) and 90 in its right, joined from dot 0
    // down to dot 10.
    const std::u32string top = CodePoints(lines[0]);
    const std::u32string middle = CodePoints(lines[1]);
    const std::u32string bottom = CodePoints(lines[2]);
    EXPECT_EQ(top.back(), char32_t(0x2800 | 0x08 | 0x10 | 0x20 | 0x80));
    EXPECT_EQ(middle.back(), char32_t(0x2800 | 0x08 | 0x10 | 0x20 | 0x80));
    EXPECT_EQ(bottom.back(), char32_t(0x2800 | 0x40 | 0x08 | 0x10 | 0x20));
    // The cell before: the first reading 0 in its right column.
    EXPECT_EQ(bottom[bottom.size() - 2], char32_t(0x2800 | 0x80));
    EXPECT_NE(lines[5].find("ch0    last    90  min     0  max    90"), std::string::npos)
        << lines[5];
}

TEST(ChartRender, AsciiPointsAndValuesOutsideTheSpanLeftOut) {
    const auto lines = StepChart(ChartGlyphs::kAscii, {45, 200, 90});
    ASSERT_EQ(lines.size(), 6u);
    // 45 two readings back, 200 above the span not drawn (nor joined), 90.
    EXPECT_EQ(lines[0], "   90 +       *");
    EXPECT_EQ(lines[1], "      |     *  ");  // too few rows for a middle label
    EXPECT_EQ(lines[2], "    0 +        ");
    EXPECT_EQ(lines[3], "      +-------+");
    EXPECT_EQ(lines[4], "             0s");
}

TEST(ChartRender, LinesFitTheGivenWidthInColour) {
    CChartModel model(0, 7, 1000);
    for (int i = 0; i < 500; ++i) {
        std::vector<int> values;
        for (int c = 0; c < 8; ++c) values.push_back((i * 37 + c * 5000) % 65536);
        model.Add(i * 0.1, values);
    }
    for (ChartGlyphs glyphs : {ChartGlyphs::kBraille, ChartGlyphs::kAscii}) {
        ChartLook look;
        look.glyphs = glyphs;
        look.colour = true;
        const auto lines = DrawChart(model, look, 60, 30);
        EXPECT_EQ(lines.size(), 30u - 2 + 2);  // 8 legend lines: 20 rows of traces
        for (const auto& line : lines) EXPECT_LE(DisplayWidth(line), 60u) << line;
    }
}

TEST(StyledText, WidthAndCutCountCharactersNotBytesOrColours) {
    const std::string text = "ab" + Coloured(91, "\xe2\xa3\xbf\xe2\xa3\xbf") + "cd";
    EXPECT_EQ(DisplayWidth(text), 6u);
    EXPECT_EQ(CutToWidth(text, 3), "ab\x1b[91m\xe2\xa3\xbf\x1b[0m");  // colour reset
    EXPECT_EQ(CutToWidth(text, 5), "ab\x1b[91m\xe2\xa3\xbf\xe2\xa3\xbf\x1b[0mc");
    EXPECT_EQ(CutToWidth(text, 6), text);
    EXPECT_EQ(CutToWidth("abc", 0), "");
    EXPECT_EQ(ColourChangeAt("\x1b[", 0), 0u);  // cut short: not a colour change
}

}  // namespace
}  // namespace cli
