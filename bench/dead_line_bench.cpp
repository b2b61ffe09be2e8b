// Module calls on a dead line: the simulator's hang-up module takes the line
// down (run the simulator with a --hangup-ms longer than the run), and the
// device whose line went away then makes C calls with the reply time-out T.
// Prints the wall and CPU time they took and the results they gave; checks
// nothing. A caller that polls a silent module calls again at once, so a
// call that returns before its time-out turns into a busy loop.
//   torviq_dead_line_bench --port N [--calls C] [--timeout-ms T]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "bench_clock.h"
#include "module_addresses.h"
#include "torviq_dll.h"

namespace {

constexpr int kBaudRate = 9600;
constexpr int kHealthyModule = 1;

int IntOption(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = IntOption(argc, argv, "--port", 0);
    const int calls = IntOption(argc, argv, "--calls", 1000);
    const int timeoutMs = IntOption(argc, argv, "--timeout-ms", 10);
    if (port <= 0 || calls <= 0) {
        std::fprintf(stderr, "usage: %s --port N [--calls C] [--timeout-ms T]\n", argv[0]);
        return 2;
    }
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(port);
    if (TORVIQ_InitDevice(device, kBaudRate, 0, timeoutMs) != 1) {
        std::fprintf(stderr, "COM%d did not open\n", port);
        return 1;
    }
    LineStates states;
    if (TORVIQ_GetDeviceDI(device, kHealthyModule, states) != RESULT_OK) {
        std::fprintf(stderr, "the healthy module did not answer on COM%d\n", port);
        return 1;
    }
    TORVIQ_GetDeviceDI(device, torviq_sim::kHangUpModule, states);  // the line goes down

    std::map<int, int> results;
    const double wallStart = NowMs();
    const double cpuStart = ThreadCpuMs();
    for (int call = 0; call < calls; ++call) {
        ++results[TORVIQ_GetDeviceDI(device, kHealthyModule, states)];
    }
    const double cpuMs = ThreadCpuMs() - cpuStart;
    const double wallMs = NowMs() - wallStart;

    std::printf(
        "dead line, %d calls with T = %d ms: wall %.0f ms (%.2f ms a call), "
        "CPU %.0f ms (%.3f ms a call); results:",
        calls, timeoutMs, wallMs, wallMs / calls, cpuMs, cpuMs / calls);
    for (const auto& [result, count] : results) std::printf(" %d x %d", count, result);
    std::printf("\n");
    TORVIQ_ReleaseDevice(device);
    return 0;
}
