/*
 * Keeps a sliding window of the latest readings beside running per-channel figures that outlast
 * it. Add updates the figures, stores the reading and drops the oldest one beyond capacity. The
 * age-based getters count back from the newest reading, and Span scans the window through ValueOf
 * to find the chart's scale.
 */
#include "chart_model.h"

#include <algorithm>

namespace cli {

CChartModel::CChartModel(int firstChannel, int lastChannel, std::size_t capacity)
    : capacity(std::max<std::size_t>(capacity, 1)) {
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        summaries.push_back({channel, 0, 0, 0});
    }
}

void CChartModel::Add(double seconds, const std::vector<int>& values) {
    // Taken before the push: the first reading must replace the constructor's zeros, or a least
    // value of 0 would stick. With capacity at least 1, the window never empties again.
    const bool first = readings.empty();
    for (std::size_t i = 0; i < summaries.size() && i < values.size(); ++i) {
        ChannelSummary& summary = summaries[i];
        summary.last = values[i];
        summary.least = first ? values[i] : std::min(summary.least, values[i]);
        summary.greatest = first ? values[i] : std::max(summary.greatest, values[i]);
    }
    readings.push_back({seconds, values});
    if (readings.size() > capacity) readings.pop_front();
}

double CChartModel::SecondsOf(std::size_t age) const {
    return readings[readings.size() - 1 - age].seconds;
}

int CChartModel::ValueOf(std::size_t age, std::size_t channel) const {
    return readings[readings.size() - 1 - age].values.at(channel);
}

ValueRange CChartModel::Span(std::size_t count, const std::optional<ValueRange>& fixed) const {
    if (fixed) return *fixed;
    if (readings.empty()) return {0, 65535};
    int low = readings.back().values.at(0);
    int high = low;
    const std::size_t shown = std::min(count, readings.size());
    for (std::size_t age = 0; age < shown; ++age) {
        for (std::size_t channel = 0; channel < summaries.size(); ++channel) {
            low = std::min(low, ValueOf(age, channel));
            high = std::max(high, ValueOf(age, channel));
        }
    }
    // A steady 500 becomes 499 to 501, and so does 500 to 501.
    if (high - low < 2) {
        const int middle = low + (high - low) / 2;
        low = middle - 1;
        high = middle + 1;
    }
    return {low, high};
}

}  // namespace cli
