// What the trace costs: module calls with TORVIQ_TRACE unset and with it
// naming a file, in rounds that alternate which goes first. Two kinds of
// call: exchanges with a healthy module (run the simulator with --pace), and
// calls with a time-out below one step, which send nothing and return at
// once, so that the library's own time is all there is to see. Prints the
// median time of a call, the CPU time and the heap allocations per call;
// checks nothing.
//   torviq_trace_bench --port N --file PATH [--calls C] [--rounds R]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include "bench_clock.h"
#include "heap_counter.h"
#include "torviq_dll.h"

namespace {

constexpr int kBaudRate = 115200;
constexpr int kModule = 1;
constexpr int kReplyTimeoutMs = 1000;
constexpr int kBelowOneStepMs = 5;

int IntOption(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

const char* TextOption(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    }
    return nullptr;
}

void SetTrace(const char* target) {
#if defined(_WIN32)
    SetEnvironmentVariableA("TORVIQ_TRACE", target);
#else
    if (target == nullptr) {
        unsetenv("TORVIQ_TRACE");
    } else {
        setenv("TORVIQ_TRACE", target, 1);
    }
#endif
}

struct Figures {
    std::vector<double> callMs;
    double cpuMs = 0;
    std::uint64_t allocations = 0;
    int calls = 0;
    int failures = 0;

    double Median() {
        if (callMs.empty()) return 0;
        std::sort(callMs.begin(), callMs.end());
        return callMs[callMs.size() / 2];
    }
};

// One device, initialised with the trace as `target` says, making `calls`
// calls; false when the port did not open.
bool Measure(int port, const char* target, int replyTimeoutMs, int calls, Figures& figures) {
    SetTrace(target);
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(port);
    const bool opened = TORVIQ_InitDevice(device, kBaudRate, 0, replyTimeoutMs) == 1;
    SetTrace(nullptr);
    if (!opened) {
        TORVIQ_ReleaseDevice(device);
        return false;
    }
    const int expected = replyTimeoutMs >= 10 ? RESULT_OK : RESULT_NO_REPLY;
    LineStates states;
    const std::uint64_t allocationsBefore = HeapAllocationCount();
    const double cpuBefore = ThreadCpuMs();
    for (int call = 0; call < calls; ++call) {
        const double start = NowMs();
        const int result = TORVIQ_GetDeviceDI(device, kModule, states);
        figures.callMs.push_back(NowMs() - start);
        if (result != expected) ++figures.failures;
    }
    figures.cpuMs += ThreadCpuMs() - cpuBefore;
    figures.allocations += HeapAllocationCount() - allocationsBefore;
    figures.calls += calls;
    TORVIQ_ReleaseDevice(device);
    return true;
}

long FileLines(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    long lines = 0;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) lines += c == '\n' ? 1 : 0;
    std::fclose(file);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = IntOption(argc, argv, "--port", 0);
    const int calls = IntOption(argc, argv, "--calls", 200);
    const int rounds = IntOption(argc, argv, "--rounds", 6);
    const char* file = TextOption(argc, argv, "--file");
    if (port <= 0 || calls <= 0 || rounds <= 0 || file == nullptr) {
        std::fprintf(stderr, "usage: %s --port N --file PATH [--calls C] [--rounds R]\n", argv[0]);
        return 2;
    }
    InstallHeapCounter();
    std::remove(file);
    std::printf(
        "torviq_trace_bench: module %d on COM%d at %d baud, %d rounds of %d calls each, "
        "trace off and on (to %s) alternating which goes first\n",
        kModule, port, kBaudRate, rounds, calls, file);
    int failures = 0;
    const struct {
        const char* what;
        int replyTimeoutMs;
    } kinds[] = {{"exchange GetDeviceDI", kReplyTimeoutMs},
                 {"call that sends nothing (T = 5 ms)", kBelowOneStepMs}};
    for (const auto& kind : kinds) {
        Figures off;
        Figures on;
        // Room for every sample first: the counter sees the whole process.
        off.callMs.reserve(static_cast<std::size_t>(rounds) * calls);
        on.callMs.reserve(static_cast<std::size_t>(rounds) * calls);
        for (int round = 0; round < rounds; ++round) {
            const bool offFirst = round % 2 == 0;
            for (int part = 0; part < 2; ++part) {
                const bool traced = (part == 0) != offFirst;
                if (!Measure(port, traced ? file : nullptr, kind.replyTimeoutMs, calls,
                             traced ? on : off)) {
                    std::fprintf(stderr, "COM%d did not open\n", port);
                    return 1;
                }
            }
        }
        const double offMedianUs = 1000 * off.Median();
        const double onMedianUs = 1000 * on.Median();
        std::printf(
            "%s: trace off median %.1f us, cpu %.2f us/call, heap %.2f/call; "
            "trace on median %.1f us, cpu %.2f us/call, heap %.2f/call; "
            "on - off %.1f us a call; failures %d+%d\n",
            kind.what, offMedianUs, 1000 * off.cpuMs / off.calls,
            static_cast<double>(off.allocations) / off.calls, onMedianUs,
            1000 * on.cpuMs / on.calls, static_cast<double>(on.allocations) / on.calls,
            onMedianUs - offMedianUs, off.failures, on.failures);
        failures += off.failures + on.failures;
    }
    std::printf("trace lines written: %ld\n", FileLines(file));
    std::remove(file);
    return failures == 0 ? 0 : 1;
}
