/*
 * Draws the chart as lines of text, from a grid of cells that each hold a 2 by 4 block of Braille
 * dots or one ASCII point. The constructor fixes the layout and the value span; Lines then traces
 * the channels into the grid and turns it into rows, followed by the time axis and the legend.
 * Values become dot rows through DotOf, and the labels go back through ValueAt. Later channels are
 * drawn over earlier ones.
 */
#include "chart_render.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "styled_text.h"

namespace cli {
namespace {

// The value labels and the axis before the traces: "65535 |".
constexpr int kLabelWidth = 5;
constexpr int kAxisColumns = kLabelWidth + 2;
constexpr int kTickEvery = 10;  // text columns between time ticks
constexpr int kLegendGap = 3;

// The points of the ASCII form, one per channel, so that the traces differ
// without colour too.
constexpr char kAsciiPoints[] = "*+ox#@%&";

// The dots of a Braille cell: bit of (column, row).
constexpr std::uint8_t kBrailleDots[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

// Strings rather than chars, because a box-drawing glyph takes three bytes in UTF-8 while filling
// one column.
struct Glyphs {
    const char* axis;
    const char* tick;
    const char* corner;
    const char* line;
    const char* lineTick;
};
constexpr Glyphs kBoxGlyphs{"\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x94\x94", "\xe2\x94\x80",
                            "\xe2\x94\xac"};
constexpr Glyphs kAsciiGlyphs{"|", "+", "+", "-", "+"};

struct Cell {
    std::uint8_t dots = 0;
    char point = ' ';
    int channel = -1;  // the last channel drawn here, for its colour
};

// Encodes U+2800 + dots as UTF-8: the top two bits go into the second byte, the other six into the
// third. All eight dots, 0xFF, give E2 A3 BF, the marker the legend uses.
std::string Braille(std::uint8_t dots) {
    const char text[] = {static_cast<char>(0xE2), static_cast<char>(0xA0 | (dots >> 6)),
                         static_cast<char>(0x80 | (dots & 0x3F)), 0};
    return text;
}

int ColourOf(std::size_t channel) {
    return kTextColours[channel % std::size(kTextColours)];
}

// The terminating null is left out of the count, so there are eight points and channel index 8
// starts again at '*'.
char PointOf(std::size_t channel) {
    return kAsciiPoints[channel % (sizeof kAsciiPoints - 1)];
}

class CChartDrawing {
public:
    CChartDrawing(const CChartModel& model, const ChartLook& look, int columns, int rows)
        : model(model),
          look(look),
          glyphs(look.glyphs == ChartGlyphs::kBraille ? kBoxGlyphs : kAsciiGlyphs),
          dotsAcross(look.glyphs == ChartGlyphs::kBraille ? 2 : 1),
          dotsDown(look.glyphs == ChartGlyphs::kBraille ? 4 : 1),
          columns(columns) {
        // The order matters: the height depends on the number of legend lines, the span on the
        // width, and the grid on both.
        legend = Legend();
        width = TraceColumns(columns);
        // Two lines are set aside for the time axis: 24 rows with a two-line legend leave 20. The
        // minimum of 2 keeps the divisor in ValueAt above zero even with one dot per row, though
        // the chart may then exceed `rows`.
        height = std::max(2, rows - static_cast<int>(legend.size()) - 2);
        span = model.Span(static_cast<std::size_t>(width) * static_cast<std::size_t>(dotsAcross),
                          look.range);
        cells.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Cell{});
    }

    std::vector<std::string> Lines() {
        // Must come before Row, which only reads the cells.
        for (std::size_t channel = 0; channel < model.Channels(); ++channel) Trace(channel);
        std::vector<std::string> lines;
        lines.reserve(static_cast<std::size_t>(height) + 2 + legend.size());
        for (int row = 0; row < height; ++row) lines.push_back(Row(row));
        const auto axis = TimeAxis();
        lines.insert(lines.end(), axis.begin(), axis.end());
        lines.insert(lines.end(), legend.begin(), legend.end());
        return lines;
    }

private:
    // The dot row of `value`, from 0 at the top; none outside the span.
    std::optional<int> DotOf(int value) const {
        if (value < span.low || value > span.high) return std::nullopt;
        const long long dots = static_cast<long long>(height) * dotsDown - 1;
        const long long range = span.high - span.low;
        // Rounds to the nearest dot by adding half the divisor. With 80 dot rows and a span of 0
        // to 100, value 50 gives (50 * 79 * 2 + 100) / 200 = 40. The span's low must be below its
        // high, or this divides by zero.
        return static_cast<int>(((span.high - value) * dots * 2 + range) / (2 * range));
    }

    // The value at dot row `dot`, for the labels.
    int ValueAt(int dot) const {
        const long long dots = static_cast<long long>(height) * dotsDown - 1;
        const long long range = span.high - span.low;
        // The inverse of DotOf, also rounded: in the same example dot 40 reads 100 - 8079 / 158 =
        // 49, since a dot can stand for more than one value.
        return static_cast<int>(span.high - (dot * range * 2 + dots) / (2 * dots));
    }

    void SetDot(int x, int y, std::size_t channel) {
        const int index = (y / dotsDown) * width + x / dotsAcross;
        Cell& cell = cells[static_cast<std::size_t>(index)];
        // Braille dots of several channels add up in a cell, whereas an ASCII point replaces the
        // one before. In both forms the cell takes the colour of the last channel.
        if (look.glyphs == ChartGlyphs::kBraille) {
            cell.dots |= kBrailleDots[x % 2][y % 4];
        } else {
            cell.point = PointOf(channel);
        }
        cell.channel = static_cast<int>(channel);
    }

    // The channel's readings from the right edge back, each joined to the
    // one before it by the dots between them in its column.
    void Trace(std::size_t channel) {
        const int across = width * dotsAcross;
        const std::size_t shown = std::min(model.Readings(), static_cast<std::size_t>(across));
        for (std::size_t age = 0; age < shown; ++age) {
            const auto dot = DotOf(model.ValueOf(age, channel));
            if (!dot) continue;
            const int x = across - 1 - static_cast<int>(age);
            int from = *dot, to = *dot;
            // Compared with all readings, not just those shown, so that the leftmost column also
            // joins to the reading beyond the edge.
            if (age + 1 < model.Readings()) {
                if (const auto before = DotOf(model.ValueOf(age + 1, channel))) {
                    // The join stops one dot short of the older reading, whose own column holds
                    // that dot: from 4 to 10 it fills 5 to 10, from 10 to 4 it fills 4 to 9. An
                    // older value outside the span gives no join.
                    from = std::min(*dot, *before + (*before < *dot ? 1 : 0));
                    to = std::max(*dot, *before - (*before > *dot ? 1 : 0));
                }
            }
            for (int y = from; y <= to; ++y) SetDot(x, y, channel);
        }
    }

    std::string Label(int row) const {
        const int middle = height / 2;
        const int lastRow = height - 1;
        // The middle row is labelled only from five rows up.
        if (row != 0 && row != lastRow && !(height >= 5 && row == middle)) {
            return std::string(kLabelWidth + 1, ' ') + glyphs.axis;
        }
        // The last row is labelled by its bottom dot and the others by their top dot, so the outer
        // labels show the exact ends of the span.
        const int dot = row == lastRow ? height * dotsDown - 1 : row * dotsDown;
        char text[16];
        std::snprintf(text, sizeof text, "%*d ", kLabelWidth, ValueAt(dot));
        return text + std::string(glyphs.tick);
    }

    std::string Row(int row) const {
        std::string text = Label(row);
        int colour = -1;
        std::string run;
        const auto flush = [&]() {
            text += colour >= 0 && look.colour ? Coloured(ColourOf(colour), run) : run;
            run.clear();
        };
        for (int x = 0; x < width; ++x) {
            const int index = row * width + x;
            const Cell& cell = cells[static_cast<std::size_t>(index)];
            // Cells of one colour are gathered into a run, so a colour is set once per run and not
            // per cell. Blank cells have channel -1 and stay uncoloured.
            if (cell.channel != colour) {
                flush();
                colour = cell.channel;
            }
            if (cell.channel < 0) {
                run += ' ';
            } else {
                run += look.glyphs == ChartGlyphs::kBraille ? Braille(cell.dots)
                                                            : std::string(1, cell.point);
            }
        }
        flush();
        return text;
    }

    // The axis line with a tick every kTickEvery columns from the right,
    // and under each tick the age of the reading drawn there.
    std::vector<std::string> TimeAxis() const {
        std::string axis = std::string(kLabelWidth + 1, ' ') + glyphs.corner;
        std::string labels(static_cast<std::size_t>(kAxisColumns + width), ' ');
        int freeUpTo = kAxisColumns + width;  // labels are placed right to left
        for (int x = 0; x < width; ++x) {
            const bool tick = (width - 1 - x) % kTickEvery == 0;
            axis += tick ? glyphs.lineTick : glyphs.line;
        }
        for (int x = width - 1; x >= 0; x -= kTickEvery) {
            // In Braille a column holds two readings, and this is the newer one, in the right
            // half: ten columns back is age 20.
            const int readingsBack = (width - 1 - x) * dotsAcross;
            const std::size_t age = static_cast<std::size_t>(readingsBack);
            if (age >= model.Readings()) break;
            char text[32];
            // Zero or negative when readings are added in time order, as the latest is the origin.
            const double seconds = model.SecondsOf(age) - model.SecondsOf(0);
            if (age == 0) {
                std::snprintf(text, sizeof text, "0s");
            } else {
                std::snprintf(text, sizeof text, "%.1fs", seconds);
            }
            const int length = static_cast<int>(std::char_traits<char>::length(text));
            const int end = kAxisColumns + x + 1;
            const int start = end - length;
            // A label ends in its tick's column. It is skipped if it would run into the value
            // labels or the label to its right; freeUpTo keeps one blank between neighbours.
            if (start < kAxisColumns || end > freeUpTo) continue;
            labels.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(length), text);
            freeUpTo = start - 1;
        }
        // With no label at all the search gives npos, and npos + 1 wraps to 0, so the line becomes
        // empty but still counts as one.
        labels.erase(labels.find_last_not_of(' ') + 1);
        return {axis, labels};
    }

    // Each channel's marker, name, last, least and greatest value, as many
    // to a line as fit.
    std::vector<std::string> Legend() const {
        std::vector<std::string> entries;
        std::size_t entryWidth = 0;
        for (std::size_t i = 0; i < model.Channels(); ++i) {
            const ChannelSummary& summary = model.Summaries()[i];
            const std::string marker = look.glyphs == ChartGlyphs::kBraille
                                           ? std::string("\xe2\xa3\xbf")
                                           : std::string(1, PointOf(i));
            char text[96];
            std::snprintf(text, sizeof text, " ch%-3d  last %5d  min %5d  max %5d", summary.channel,
                          summary.last, summary.least, summary.greatest);
            entries.push_back((look.colour ? Coloured(ColourOf(i), marker) : marker) + text);
            entryWidth = std::max(entryWidth, DisplayWidth(entries.back()));
        }
        // n entries need n widths and n - 1 gaps, hence the gap added to `columns`. Entries 41
        // wide fit once in 80 columns, (80 + 3) / 44 = 1, and twice from 85. At least 1 keeps the
        // modulo below valid.
        const std::size_t perLine = std::max<std::size_t>(
            1, (static_cast<std::size_t>(columns) + kLegendGap) / (entryWidth + kLegendGap));
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i % perLine == 0) {
                lines.emplace_back();
            } else {
                lines.back() += std::string(kLegendGap, ' ');
            }
            lines.back() += entries[i];
        }
        return lines;
    }

    const CChartModel& model;
    const ChartLook& look;
    const Glyphs& glyphs;
    const int dotsAcross;
    const int dotsDown;
    // The whole line including the axis, which the legend may fill; `width` counts the trace
    // columns alone.
    const int columns;
    int width = 0;
    int height = 0;
    ValueRange span;
    std::vector<Cell> cells;
    std::vector<std::string> legend;
};

}  // namespace

// Must agree with dotsAcross in CChartDrawing, which sets how many readings are drawn.
int ReadingsPerColumn(ChartGlyphs glyphs) {
    return glyphs == ChartGlyphs::kBraille ? 2 : 1;
}

// 80 columns leave 73 for the traces. Below 11 the minimum of 4 applies and the rows are wider
// than `columns`.
int TraceColumns(int columns) {
    return std::max(4, columns - kAxisColumns);
}

std::vector<std::string> DrawChart(const CChartModel& model, const ChartLook& look, int columns,
                                   int rows) {
    // The drawing refers to `model` and `look` without copying them, so it lives only for this
    // expression.
    return CChartDrawing(model, look, columns, rows).Lines();
}

}  // namespace cli
