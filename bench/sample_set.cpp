/*
 * Keeps samples in one vector per round and reduces them to order statistics. Summarise pools all
 * rounds for the extremes, the median and the 99th percentile, then takes each filled round's own
 * median for the spread between rounds; both ways go through Quantile, which sorts its own copy.
 */
#include "sample_set.h"

#include <algorithm>
#include <cmath>

SampleSet::SampleSet(int rounds, int perRound) : rounds_(static_cast<std::size_t>(rounds)) {
    for (std::vector<double>& round : rounds_) round.reserve(static_cast<std::size_t>(perRound));
}

bool SampleSet::Empty() const {
    for (const std::vector<double>& round : rounds_) {
        if (!round.empty()) return false;
    }
    return true;
}

double Quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Nearest rank, counted from 1: the median of 5 samples has rank ceil(2.5) = 3, index 2; of 4
    // samples rank 2, index 1, the lower of the middle pair.
    const double rank = std::ceil(q * static_cast<double>(samples.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

double SampleSet::RoundMedian(int round) const {
    return Quantile(rounds_[static_cast<std::size_t>(round)], 0.5);
}

Summary SampleSet::Summarise() const {
    std::vector<double> all;
    for (const std::vector<double>& round : rounds_)
        all.insert(all.end(), round.begin(), round.end());
    Summary s;
    if (all.empty()) return s;
    std::sort(all.begin(), all.end());
    s.minimum = all.front();
    s.maximum = all.back();
    s.median = Quantile(all, 0.5);
    s.p99 = Quantile(all, 0.99);
    bool first = true;
    for (int r = 0; r < Rounds(); ++r) {
        // An empty round has the median 0, which would drag roundLow down to 0.
        if (rounds_[static_cast<std::size_t>(r)].empty()) continue;
        const double m = RoundMedian(r);
        s.roundLow = first ? m : std::min(s.roundLow, m);
        s.roundHigh = first ? m : std::max(s.roundHigh, m);
        first = false;
    }
    return s;
}
