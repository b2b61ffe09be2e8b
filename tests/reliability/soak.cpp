// soak: a long run of the DLL under Wine against torviq-sim.
//
//   soak --port N [--cycles C] [--exchanges E]
//
// First C cycles of create, init, one exchange of each module command on a
// healthy module, release; the process's open handles and memory are
// sampled before and after them and must stay flat. Then E exchanges in a
// row on one device, every one of which must succeed. Prints every figure
// as "soak: ..." lines and exits with 0 when all held, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <string>

#include "healthy_calls.h"
#include "options.h"
#include "process_figures.h"
#include "simulator_line.h"
#include "torviq_dll.h"

using namespace reliability;
using simulator_line::kBaudRate;
using simulator_line::kReplyTimeoutMs;

namespace {

// A cycle's own allocations are all freed by its release, so the heap in
// use ends where it started; the margin covers the C runtime's bookkeeping,
// far less than one leaked device per cycle would add.
constexpr long long kHeapInUseMargin = 512;
// Committed memory moves with page-sized pieces of the platform's own
// bookkeeping; a leak in every cycle would pass this long before the end.
constexpr long long kPrivateBytesMargin = 1 << 20;

struct CycleTally {
    long failedCycles = 0;     // create or init failed
    long failedExchanges = 0;  // a module call that did not succeed
    std::string firstFailure;
};

void Note(CycleTally& tally, const std::string& failure) {
    if (tally.firstFailure.empty()) tally.firstFailure = failure;
}

void RunCycle(int port, long round, CycleTally& tally) {
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(port);
    if (device == 0) {
        ++tally.failedCycles;
        Note(tally, "TORVIQ_CreateDevice gave 0");
        return;
    }
    if (TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs) != 1) {
        ++tally.failedCycles;
        Note(tally, "TORVIQ_InitDevice failed");
    } else {
        std::string failure;
        const int failed = RunEveryCommand(device, kHealthyModule, round, &failure);
        tally.failedExchanges += failed;
        if (failed > 0) Note(tally, failure);
    }
    TORVIQ_ReleaseDevice(device);
}

// E exchanges in a row on one device; returns how many failed.
long RunExchanges(int port, long count, std::string* firstFailure) {
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(port);
    if (device == 0 || TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs) != 1) {
        *firstFailure = "the device for the run did not open";
        TORVIQ_ReleaseDevice(device);
        return count;
    }
    long failed = 0;
    for (long step = 0; step < count; ++step) {
        std::string failure;
        if (!RunHealthyStep(device, kHealthyModule, step, &failure) && failed++ == 0) {
            *firstFailure = failure;
        }
    }
    TORVIQ_ReleaseDevice(device);
    return failed;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long port = NumberOption(argc, argv, "--port", 0, 1);
    const long cycles = NumberOption(argc, argv, "--cycles", 10000, 1);
    const long exchanges = NumberOption(argc, argv, "--exchanges", 1000, 1);
    if (port == 0) {
        std::fprintf(stderr, "usage: %s --port N [--cycles C] [--exchanges E]\n", argv[0]);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    std::printf("soak: COM%ld, %ld cycles, then %ld exchanges on one device\n", port, cycles,
                exchanges);
    std::fflush(stdout);

    // One cycle first, so that what the platform sets up once for a port and
    // the output buffers exist before the first sample.
    CycleTally warmUp;
    RunCycle(static_cast<int>(port), 0, warmUp);

    CycleTally tally;
    tally.failedCycles = warmUp.failedCycles;
    tally.failedExchanges = warmUp.failedExchanges;
    tally.firstFailure = warmUp.firstFailure;
    const ProcessFigures before = SampleProcess();
    for (long round = 1; round <= cycles; ++round) {
        RunCycle(static_cast<int>(port), round, tally);
        if (round % 1000 == 0) {
            std::printf("soak: %ld cycles done, %.0f s\n", round, SecondsSince(started));
            std::fflush(stdout);
        }
    }
    const ProcessFigures after = SampleProcess();

    std::string runFailure;
    const long failedInRun = RunExchanges(static_cast<int>(port), exchanges, &runFailure);

    const long long heapChange = static_cast<long long>(after.heapInUse - before.heapInUse);
    const long long privateChange =
        static_cast<long long>(after.privateBytes) - static_cast<long long>(before.privateBytes);
    std::printf("soak: cycles %ld, exchanges %ld, failed cycles %ld, failed exchanges %ld\n",
                cycles, cycles * kCommandCount, tally.failedCycles, tally.failedExchanges);
    std::printf("soak: %s\n",
                DescribeChange("open handles", before.probedHandles, after.probedHandles).c_str());
    std::printf(
        "soak: %s\n",
        DescribeChange("handles by GetProcessHandleCount", before.handles, after.handles).c_str());
    std::printf("soak: %s\n",
                DescribeChange("heap bytes in use", before.heapInUse, after.heapInUse).c_str());
    std::printf("soak: %s\n", DescribeChange("heap blocks in use",
                                             static_cast<unsigned long long>(before.heapBlocks),
                                             static_cast<unsigned long long>(after.heapBlocks))
                                  .c_str());
    std::printf("soak: %s\n",
                DescribeChange("private bytes", before.privateBytes, after.privateBytes).c_str());
    std::printf("soak: %s\n",
                DescribeChange("working set", before.workingSet, after.workingSet).c_str());
    std::printf("soak: run of %ld exchanges on one device, failed %ld\n", exchanges, failedInRun);
    std::printf("soak: wall %.1f s\n", SecondsSince(started));

    bool passed = true;
    auto check = [&passed](bool held, const std::string& what) {
        if (held) return;
        passed = false;
        std::printf("soak: FAILED: %s\n", what.c_str());
    };
    check(tally.failedCycles == 0 && tally.failedExchanges == 0,
          "cycles or exchanges failed; first: " + tally.firstFailure);
    check(after.handles == before.handles && after.probedHandles == before.probedHandles,
          "the open handles did not stay flat");
    check(heapChange <= kHeapInUseMargin, "the heap in use grew");
    check(privateChange <= kPrivateBytesMargin, "the private bytes grew");
    check(failedInRun == 0, "exchanges of the run failed; first: " + runFailure);
    std::printf("soak: %s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
