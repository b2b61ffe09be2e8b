#include "device_scaling.h"

#include <atomic>
#include <vector>

#include "bench_clock.h"
#include "bench_threads.h"

namespace {

struct Run {
    std::vector<TORVIQ_HANDLE> devices;
    const Command* command;
    int calls;
    std::atomic<int> failures{0};
};

void DriveDevice(int index, void* context) {
    Run& run = *static_cast<Run*>(context);
    int failed = 0;
    for (int i = 0; i < run.calls; ++i) {
        if (run.command->call(run.devices[static_cast<std::size_t>(index)]) != RESULT_OK) ++failed;
    }
    run.failures += failed;
}

// Exchanges per second of the devices of `run`, all at once.
double Rate(Run& run) {
    const double start = NowMs();
    RunOnThreads(static_cast<int>(run.devices.size()), DriveDevice, &run);
    const double seconds = (NowMs() - start) / 1000;
    return seconds > 0 ? static_cast<double>(run.calls) * run.devices.size() / seconds : 0;
}

}  // namespace

ScalingFigures MeasureScaling(int firstPort, int devices, int baudRate, const Command& command,
                              int calls) {
    ScalingFigures figures;
    Run all;
    all.command = &command;
    all.calls = calls;
    for (int i = 0; i < devices; ++i) {
        const TORVIQ_HANDLE device = TORVIQ_CreateDevice(firstPort + i);
        if (device == 0 || TORVIQ_InitDevice(device, baudRate, 0, kReplyTimeoutMs) != 1) {
            if (device != 0) TORVIQ_ReleaseDevice(device);
            break;
        }
        command.call(device);  // the first exchange on a line just opened stays out
        all.devices.push_back(device);
    }
    figures.opened = static_cast<int>(all.devices.size()) == devices;
    if (figures.opened) {
        Run alone;
        alone.devices.push_back(all.devices.front());
        alone.command = &command;
        alone.calls = calls;
        const double before = Rate(alone);
        figures.parallelRate = Rate(all);
        const double after = Rate(alone);
        figures.aloneRate = (before + after) / 2;
        figures.failures = all.failures + alone.failures;
    }
    for (TORVIQ_HANDLE device : all.devices) TORVIQ_ReleaseDevice(device);
    return figures;
}
