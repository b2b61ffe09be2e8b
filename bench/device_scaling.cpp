/*
 * Opens one client per consecutive port, then times the first alone, all together, and the first
 * alone again. Each timing hands a Run to RunOnThreads, where a thread's index picks its client
 * and the failure count is shared. A device that does not open ends the setup, and no rate is
 * measured.
 */
#include "device_scaling.h"

#include <atomic>
#include <vector>

#include "bench_clock.h"
#include "bench_threads.h"

namespace {

struct Run {
    std::vector<BenchClient*> clients;
    const Command* command;
    int calls;
    std::atomic<int> failures{0};
};

void DriveDevice(int index, void* context) {
    Run& run = *static_cast<Run*>(context);
    BenchClient& client = *run.clients[static_cast<std::size_t>(index)];
    int failed = 0;
    for (int i = 0; i < run.calls; ++i) {
        if (!client.Exchange(*run.command)) ++failed;
    }
    // Failures are tallied locally and added once, so the threads do not contend for the atomic
    // between exchanges.
    run.failures += failed;
}

// Exchanges per second of the clients of `run`, all at once.
double Rate(Run& run) {
    const double start = NowMs();
    RunOnThreads(static_cast<int>(run.clients.size()), DriveDevice, &run);
    const double seconds = (NowMs() - start) / 1000;
    // Four clients making 100 calls each in 2 s give 200 exchanges per second; failed exchanges
    // count as well.
    return seconds > 0 ? static_cast<double>(run.calls) * run.clients.size() / seconds : 0;
}

}  // namespace

ScalingFigures MeasureScaling(std::unique_ptr<BenchClient> (*makeClient)(), int firstPort,
                              int devices, int baudRate, const Command& command, int calls) {
    ScalingFigures figures;
    std::vector<std::unique_ptr<BenchClient>> opened;
    Run all;
    all.command = &command;
    all.calls = calls;
    for (int i = 0; i < devices; ++i) {
        std::unique_ptr<BenchClient> client = makeClient();
        // Stopping here leaves fewer clients than devices, so opened becomes false and both rates
        // stay 0.
        if (!client->Open(firstPort + i, baudRate)) break;
        client->Exchange(command);  // the first exchange on a line just opened stays out
        all.clients.push_back(client.get());
        opened.push_back(std::move(client));
    }
    figures.opened = static_cast<int>(opened.size()) == devices;
    if (figures.opened) {
        Run alone;
        alone.clients.push_back(all.clients.front());
        alone.command = &command;
        alone.calls = calls;
        // Measuring on both sides of the parallel run evens out a steady drift: 90 before and 110
        // after give 100.
        const double before = Rate(alone);
        figures.parallelRate = Rate(all);
        const double after = Rate(alone);
        figures.aloneRate = (before + after) / 2;
        // The lone Run is used twice and never reset, so its count covers both of its timings.
        figures.failures = all.failures + alone.failures;
    }
    for (const auto& client : opened) client->Close();
    return figures;
}
