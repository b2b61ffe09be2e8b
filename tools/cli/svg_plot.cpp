/*
 * Turns a logged run into SVG text by mapping seconds and values linearly onto a fixed plot area.
 * RunPicture builds a CPicture, whose constructor settles the value span and the duration that X
 * and Y scale by; Document then appends the parts in drawing order. SVG paints later elements over
 * earlier ones, so the traces come after the axes to lie above the grid lines. Ticks and traces
 * share X and Y, which keeps them aligned.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {
namespace {

// One colour per channel, far from the greys of the axes and the grid.
constexpr const char* kLineColours[] = {"#d62728", "#1f77b4", "#2ca02c", "#ff7f0e",
                                        "#9467bd", "#17becf", "#e377c2", "#8c564b"};
constexpr int kWantedTicks = 8;

// printf's formatting into a string; only literal formats are passed.
template <typename... Arguments>
std::string Format(const char* format, Arguments... arguments) {
    // The first call only measures. Its result leaves out the terminating zero, hence the extra
    // byte, which the final resize drops again. A negative result, snprintf's sign of failure,
    // ends as an empty string.
    const int length = std::snprintf(nullptr, 0, format, arguments...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, arguments...);
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
}

// Takes the channel's position in the run, not its number. Colours repeat after the eighth, so
// position 8 is drawn like position 0.
const char* ColourOf(std::size_t channel) {
    return kLineColours[channel % std::size(kLineColours)];
}

// Without this, a title holding & or < would make the document invalid XML.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// A step of 1, 2 or 5 times a power of ten giving about kWantedTicks ticks.
double TickStep(double span) {
    // The step is rounded up from the rough one, so an axis has at most kWantedTicks steps. A span
    // of 60 gives a rough step of 7.5 and a power of 1; 1, 2 and 5 are too small, so the result is
    // 10. A span of 10 gives 1.25 and so 2. The span must be above 0 for the logarithm.
    const double rough = span / kWantedTicks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) return factor * power;
    }
    return 10 * power;
}

std::string TickLabel(double value, double step) {
    char text[32];
    // Just enough decimals to tell neighbouring ticks apart: none for a step of 1 or more, one for
    // 0.2, two for 0.05.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class CPicture {
public:
    // The run needs at least one entry in `seconds`, since its last one is taken as the duration.
    // The floor of a millisecond keeps X from dividing by zero when that entry is 0.
    CPicture(const LoggedRun& run, const std::optional<ValueRange>& fixed)
        : run(run), span(SpanOf(run, fixed)), seconds(std::max(run.seconds.back(), 1e-3)) {}

    std::string Document(const std::string& title) const {
        std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        svg += Format(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
            "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"13\">\n",
            kPictureWidth, kPictureHeight, kPictureWidth, kPictureHeight);
        svg += "<title>" + Escaped(title) + "</title>\n";
        svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
        svg += Format(
            "<text class=\"title\" x=\"%.2f\" y=\"30\" text-anchor=\"middle\" "
            "font-size=\"16\">",
            kPictureWidth / 2);
        svg += Escaped(title) + "</text>\n";
        svg += TimeAxis();
        svg += ValueAxis();
        svg += Format(
            "<rect class=\"plot-area\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
            "height=\"%.2f\" fill=\"none\" stroke=\"#808080\"/>\n",
            kPlotLeft, kPlotTop, kPlotRight - kPlotLeft, kPlotBottom - kPlotTop);
        for (std::size_t channel = 0; channel < run.channels.size(); ++channel) {
            svg += Trace(channel);
        }
        svg += Legend();
        svg += "</svg>\n";
        return svg;
    }

private:
    // Time counts from 0, not from the first sample: in a run of 60 seconds, 0 falls on 80, 30 on
    // 440 and 60 on 800.
    double X(double atSeconds) const {
        return kPlotLeft + atSeconds / seconds * (kPlotRight - kPlotLeft);
    }
    // SVG's y grows downwards, so values are measured up from the bottom edge: span.low falls on
    // 470 and span.high on 60.
    double Y(double value) const {
        return kPlotBottom - (value - span.low) / (span.high - span.low) * (kPlotBottom - kPlotTop);
    }

    std::string TimeAxis() const {
        std::string svg = "<g class=\"time-axis\">\n";
        const double step = TickStep(seconds);
        // The small addition saves the last tick when the division lands just below a whole
        // number, as 0.3 / 0.05 can come out slightly under 6.
        const int ticks = static_cast<int>(std::floor(seconds / step + 1e-9));
        for (int tick = 0; tick <= ticks; ++tick) {
            // Multiplying, rather than adding the step each time, keeps rounding errors from
            // building up.
            const double at = tick * step;
            svg += Format(
                "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
                "stroke=\"#e0e0e0\"/>\n",
                X(at), kPlotTop, X(at), kPlotBottom + 5);
            svg += Format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%s</text>\n", X(at),
                          kPlotBottom + 20, TickLabel(at, step).c_str());
        }
        svg += Format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">time (s)</text>\n",
                      (kPlotLeft + kPlotRight) / 2, kPlotBottom + 45);
        return svg + "</g>\n";
    }

    std::string ValueAxis() const {
        std::string svg = "<g class=\"value-axis\">\n";
        const double step = TickStep(span.high - span.low);
        // Ticks sit on whole multiples of the step inside the span, not at its ends. A span of 95
        // to 205 has a step of 20, so they run from 5 to 10, that is from 100 to 200.
        const int first = static_cast<int>(std::ceil(span.low / step));
        const int last = static_cast<int>(std::floor(span.high / step));
        for (int tick = first; tick <= last; ++tick) {
            const double value = tick * step;
            svg += Format(
                "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
                "stroke=\"#e0e0e0\"/>\n",
                kPlotLeft - 5, Y(value), kPlotRight, Y(value));
            svg += Format(
                "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" "
                "dominant-baseline=\"middle\">%s</text>\n",
                kPlotLeft - 8, Y(value), TickLabel(value, step).c_str());
        }
        svg += Format(
            "<text transform=\"translate(20 %.2f) rotate(-90)\" "
            "text-anchor=\"middle\">value</text>\n",
            (kPlotTop + kPlotBottom) / 2);
        return svg + "</g>\n";
    }

    std::string Trace(std::size_t channel) const {
        std::string svg = Format(
            "<polyline class=\"trace\" data-channel=\"%d\" fill=\"none\" stroke=\"%s\" "
            "stroke-width=\"2\" stroke-linejoin=\"round\" points=\"",
            run.channels[channel], ColourOf(channel));
        // Row i is drawn at seconds[i], so `seconds` must be as long as `values`, and each row
        // needs a value for each channel, in the order of run.channels.
        for (std::size_t i = 0; i < run.values.size(); ++i) {
            svg += Format(i == 0 ? "%.2f,%.2f" : " %.2f,%.2f", X(run.seconds[i]),
                          Y(run.values[i][channel]));
        }
        return svg + "\"/>\n";
    }

    std::string Legend() const {
        std::string svg = "<g class=\"legend\">\n";
        for (std::size_t channel = 0; channel < run.channels.size(); ++channel) {
            // Entries are 22 units apart, the first at 70 and the second at 92. The colour is
            // picked by position as in Trace, which makes each entry match its line.
            const double y = kPlotTop + 10 + 22.0 * static_cast<double>(channel);
            svg += Format(
                "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
                "stroke=\"%s\" stroke-width=\"3\"/>\n",
                kPlotRight + 20, y, kPlotRight + 44, y, ColourOf(channel));
            svg += Format("<text x=\"%.2f\" y=\"%.2f\" dominant-baseline=\"middle\">ch%d</text>\n",
                          kPlotRight + 50, y, run.channels[channel]);
        }
        return svg + "</g>\n";
    }

    // Held by reference: the run must outlive the picture.
    const LoggedRun& run;
    PictureSpan span;
    double seconds;
};

}  // namespace

PictureSpan SpanOf(const LoggedRun& run, const std::optional<ValueRange>& fixed) {
    // A fixed range is used as given, without a margin. Its ends must differ, because Y divides by
    // their distance.
    if (fixed) return {static_cast<double>(fixed->low), static_cast<double>(fixed->high)};
    // The limits start crossed, so that the first value from 0 to 65535 settles both.
    int low = 65535, high = 0;
    for (const auto& row : run.values) {
        for (int value : row) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    // Values from 100 to 200 get a margin of 5 and span 95 to 205. A run that stays at 500 spans
    // 499 to 501, which keeps the divisor in Y above zero.
    const double margin = std::max(1.0, (high - low) / 20.0);
    return {low - margin, high + margin};
}

std::string RunPicture(const LoggedRun& run, const std::string& title,
                       const std::optional<ValueRange>& fixed) {
    return CPicture(run, fixed).Document(title);
}

}  // namespace cli
