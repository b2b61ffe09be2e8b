// What the live chart of `ai --watch --plot` shows: the latest readings of
// each channel with the time each was taken, each channel's last, least and
// greatest value since the start, and the value range the chart spans.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace cli {

// A span of values 0-65535, low below high.
struct ValueRange {
    int low = 0;
    int high = 0;
};

struct ChannelSummary {
    int channel = 0;
    int last = 0;
    int least = 0;
    int greatest = 0;
};

class CChartModel {
public:
    // Keeps up to `capacity` readings of channels firstChannel..lastChannel.
    CChartModel(int firstChannel, int lastChannel, std::size_t capacity);

    // One reading, taken `seconds` after the watch began.
    void Add(double seconds, const std::vector<int>& values);

    std::size_t Channels() const { return summaries.size(); }
    const std::vector<ChannelSummary>& Summaries() const { return summaries; }
    std::size_t Readings() const { return readings.size(); }
    // Reading `age` back from the latest (0: the latest); `age` < Readings().
    double SecondsOf(std::size_t age) const;
    int ValueOf(std::size_t age, std::size_t channel) const;

    // The span of the latest `count` readings, widened to at least 2 so that
    // a steady value sits mid-chart; `fixed` instead when given.
    ValueRange Span(std::size_t count, const std::optional<ValueRange>& fixed) const;

private:
    struct Reading {
        double seconds;
        std::vector<int> values;
    };
    std::size_t capacity;
    std::deque<Reading> readings;  // oldest first
    std::vector<ChannelSummary> summaries;
};

}  // namespace cli
