// Exchange times of one client for one command, kept by round, and what the
// benchmark prints of them.
#pragma once

#include <vector>

struct Summary {
    double median = 0, p99 = 0, minimum = 0, maximum = 0;
    // The lowest and highest of the rounds' medians: how far a drift of the
    // machine moved the figure during the run.
    double roundLow = 0, roundHigh = 0;
};

class SampleSet {
public:
    // Room for `perRound` samples in each of `rounds`, reserved up front so
    // that adding one never allocates (the POSIX heap counter sees every
    // allocation of the process).
    SampleSet(int rounds, int perRound);

    void Add(int round, double ms) { rounds_[static_cast<std::size_t>(round)].push_back(ms); }
    bool Empty() const;
    Summary Summarise() const;
    // The median of one round; 0 for a round without samples.
    double RoundMedian(int round) const;
    int Rounds() const { return static_cast<int>(rounds_.size()); }

private:
    std::vector<std::vector<double>> rounds_;
};

// The value at fraction q (0..1) of the sorted samples, nearest rank; 0 for none.
double Quantile(std::vector<double> samples, double q);
