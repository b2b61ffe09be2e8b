// Exchange times of every module command through the library, against a
// module on a paced line (torviq-sim --pace), at 9600 and 115200 baud, next
// to the line's own time, to a floor client that spins on the port and to a
// plain blocking client, all three interleaved in short blocks. Prints
// figures only; it checks nothing.
//   torviq_bench --port N [--calls C] [--rounds R]
//   torviq_bench --port N --devices D     (the many-device run: ports N..N+D-1)
//   add --library-only where only the library can open the ports (network
//   lines): the library's client alone, with its heap allocations per call
// Under Wine it measures torviq_dll.dll with Win32 clients; natively
// (scripts/bench --native) libtorviq_dll.so with POSIX clients.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_clients.h"
#include "bench_clock.h"
#include "device_scaling.h"
#include "heap_counter.h"
#include "interleaved_run.h"

namespace {

// Exchanges one client makes before the next has its turn; --calls is divided into blocks of this
// size.
constexpr int kBlockCalls = 10;
constexpr int kBauds[] = {9600, 115200};
// The many-device run measures GetDeviceDI for about this long per part.
constexpr double kScalingPartMs = 1500;

// The first match wins. The loop stops one short of the end so that argv[i + 1] exists, which
// means an option given as the last word yields the fallback. Text that is no number comes back
// from atoi as 0, which main refuses for the port, calls and rounds.
int ArgumentAfter(int argc, char** argv, const char* option, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

bool HasOption(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

// A zero divisor gives 0 instead of infinity, so a client without samples prints as 0.00x.
// RoundRatios relies on this to recognise a round it cannot compare.
double Ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

// The lowest and highest ratio of the rounds' medians of a to b.
void RoundRatios(const SampleSet& a, const SampleSet& b, double& low, double& high) {
    low = high = 0;
    bool first = true;
    for (int r = 0; r < a.Rounds(); ++r) {
        const double ratio = Ratio(a.RoundMedian(r), b.RoundMedian(r));
        // A round where either client has no sample has a median of 0 and is left out, so that it
        // does not pull the low end to 0. Round medians of 12, 0 and 11 against 10, 10 and 10 give
        // 1.2, 0 and 1.1, hence low 1.1 and high 1.2. When no round counts, both stay 0.
        if (ratio <= 0) continue;
        low = first ? ratio : std::min(low, ratio);
        high = first ? ratio : std::max(high, ratio);
        first = false;
    }
}

void PrintTimes(const char* name, const Summary& s) {
    std::printf("  %s %7.3f / %7.3f [%.3f-%.3f]", name, s.median, s.p99, s.roundLow, s.roundHigh);
}

// Indices of the clients in the run.
enum { kFloor, kOurs, kReference, kClients };

// Needs the figures of all three clients, in the order of the enum above, with one entry per
// command. Returns the failures of all of them together, so a failing floor or reference client
// also makes the benchmark's exit status non-zero.
int PrintBaudRate(int baud, const std::vector<Command>& commands,
                  const std::vector<std::vector<ClientFigures>>& figures) {
    int failures = 0;
    std::printf("\n%d baud (ms: median / p99 [lowest-highest median of a round])\n", baud);
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const Command& command = commands[c];
        const ClientFigures& floor = figures[kFloor][c];
        const ClientFigures& ours = figures[kOurs][c];
        const ClientFigures& reference = figures[kReference][c];
        const Summary f = floor.samples.Summarise();
        const Summary o = ours.samples.Summarise();
        const Summary r = reference.samples.Summarise();
        const double wire = WireMs(command, baud);
        std::printf("%-17s wire %7.3f", command.name, wire);
        PrintTimes("floor", f);
        PrintTimes("ours", o);
        PrintTimes("reference", r);
        std::printf("\n");
        double low = 0, high = 0;
        RoundRatios(ours.samples, reference.samples, low, high);
        // The ratios before the bracket compare medians over the whole run; the bracket shows how
        // far ours/reference moved from round to round.
        std::printf(
            "%s %d baud floor/wire %.2fx ours/wire %.2fx ours/floor %.2fx ours/reference %.2fx "
            "[rounds %.2f-%.2f]\n",
            command.name, baud, Ratio(f.median, wire), Ratio(o.median, wire),
            Ratio(o.median, f.median), Ratio(o.median, r.median), low, high);
        std::printf(
            "%s %d baud cpu ms/exchange ours %.3f reference %.3f (floor %.3f) ours/reference "
            "%.2fx heap allocations %.2f/call failures %d+%d+%d\n",
            command.name, baud, ours.CpuMsPerExchange(), reference.CpuMsPerExchange(),
            floor.CpuMsPerExchange(), Ratio(ours.CpuMsPerExchange(), reference.CpuMsPerExchange()),
            ours.AllocationsPerCall(), ours.failures, reference.failures, floor.failures);
        // The server's time is -1 where it is not known, and then this line is left out. Where
        // both are known, the sums are compared: 0.2 + 0.3 ms for ours against 0.1 + 0.1 ms for
        // the reference is 2.50x, though the thread's time alone says 2.00x.
        if (ours.ServerCpuMsPerExchange() >= 0 && reference.ServerCpuMsPerExchange() >= 0) {
            const double oursTotal = ours.CpuMsPerExchange() + ours.ServerCpuMsPerExchange();
            const double referenceTotal =
                reference.CpuMsPerExchange() + reference.ServerCpuMsPerExchange();
            std::printf(
                "%s %d baud wineserver cpu ms/exchange ours %.3f reference %.3f; with the "
                "thread's ours %.3f reference %.3f ours/reference %.2fx\n",
                command.name, baud, ours.ServerCpuMsPerExchange(),
                reference.ServerCpuMsPerExchange(), oursTotal, referenceTotal,
                Ratio(oursTotal, referenceTotal));
        }
        failures += floor.failures + ours.failures + reference.failures;
    }
    return failures;
}

// The library's client alone: its times and heap allocations per call.
int PrintLibraryOnly(int baud, const std::vector<Command>& commands,
                     const std::vector<ClientFigures>& figures) {
    int failures = 0;
    std::printf("\n%d baud, ours alone (ms: median / p99)\n", baud);
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const ClientFigures& ours = figures[c];
        const Summary o = ours.samples.Summarise();
        std::printf(
            "%-17s %7.3f / %7.3f cpu ms/exchange %.3f heap allocations %.2f/call "
            "failures %d\n",
            commands[c].name, o.median, o.p99, ours.CpuMsPerExchange(), ours.AllocationsPerCall(),
            ours.failures);
        failures += ours.failures;
    }
    return failures;
}

int RunInterleavedBenchmark(int port, int calls, int rounds, bool libraryOnly) {
    const std::vector<Command> commands = Commands();
    RunPlan plan;
    plan.port = port;
    plan.rounds = rounds;
    plan.blockCalls = kBlockCalls;
    // Integer division rounds down, and at least one block is run. With 5 rounds, 200 calls make
    // 200 / 50 = 4 blocks a round; 230 calls also make 4, so 200 are run; 30 calls would make 0
    // and are raised to 1 block, so 50 are run. The heading therefore prints the product, not the
    // number asked for.
    plan.blocksPerRound = std::max(1, calls / (rounds * kBlockCalls));
    std::printf(
        "torviq_bench: module %d on COM%d; %d rounds of %d blocks of %d calls per client, "
        "command and rate (%d calls each); clients interleaved: %s\n",
        kModule, port, plan.rounds, plan.blocksPerRound, plan.blockCalls,
        plan.rounds * plan.blocksPerRound * plan.blockCalls,
        libraryOnly ? "ours alone" : "floor, ours, reference");
    std::printf("cpu time per exchange: the calling thread's, from %s\n", ThreadCpuClockName());
    {
        // Creating a device allocates it: the counter's own check.
        const std::uint64_t before = HeapAllocationCount();
        // This device is created but not initialised, and it is released before the clients open
        // the same port. The count is read before the release, so it covers the creation.
        const TORVIQ_HANDLE device = TORVIQ_CreateDevice(port);
        std::printf("heap counter check: TORVIQ_CreateDevice made %llu allocation(s)\n",
                    static_cast<unsigned long long>(HeapAllocationCount() - before));
        TORVIQ_ReleaseDevice(device);
    }
    // The order must match the enum: the rows of figures follow the clients, and PrintBaudRate
    // picks them by kFloor, kOurs and kReference.
    std::unique_ptr<BenchClient> owned[kClients] = {MakeFloorClient(), MakeLibraryClient(),
                                                    MakeReferenceClient()};
    // Plain pointers for the run; owned keeps the clients alive through both baud rates.
    std::vector<BenchClient*> clients;
    for (const std::unique_ptr<BenchClient>& client : owned) clients.push_back(client.get());
    // With a single client its figures are row 0, not row kOurs, which is why figures.front() is
    // printed below.
    if (libraryOnly) clients.assign(1, owned[kOurs].get());
    int failures = 0;
    for (int baud : kBauds) {
        plan.baudRate = baud;
        // Fresh for each rate, so that samples taken at 9600 baud do not mix with those at 115200.
        std::vector<std::vector<ClientFigures>> figures;
        if (!RunInterleaved(clients, commands, plan, figures)) return 1;
        failures += libraryOnly ? PrintLibraryOnly(baud, commands, figures.front())
                                : PrintBaudRate(baud, commands, figures);
    }
    return failures == 0 ? 0 : 1;
}

// The number of calls here follows from the wire time; --calls and --rounds have no effect on this
// run.
int RunScalingBenchmark(int firstPort, int devices, bool libraryOnly) {
    const std::vector<Command> commands = Commands();
    // Falls back to the first command if none has the name looked for, so the list must not be
    // empty. The pointer leads into commands, which must stay unchanged while it is used.
    const Command* command = &commands.front();
    for (const Command& c : commands) {
        if (std::strcmp(c.name, "GetDeviceDI") == 0) command = &c;
    }
    int failures = 0;
    std::printf("torviq_bench: %d devices on COM%d-COM%d, one thread each\n", devices, firstPort,
                firstPort + devices - 1);
    struct ScaledClient {
        const char* name;
        std::unique_ptr<BenchClient> (*make)();
    };
    // Inside this function the name hides the enum's kClients. The library's client must stay
    // first, because --library-only shortens the loop to one entry.
    const ScaledClient kClients[] = {{"ours", MakeLibraryClient},
                                     {"reference", MakeReferenceClient}};
    const std::size_t clientCount = libraryOnly ? 1 : 2;
    for (int baud : kBauds) {
        // Each exchange is reckoned at 1.3 times its wire time. A wire time of 10 ms gives 1500 /
        // 13 = 115 calls; one of 100 ms would give 11, which is raised to 20.
        const int calls =
            std::max(20, static_cast<int>(kScalingPartMs / (1.3 * WireMs(*command, baud))));
        for (std::size_t k = 0; k < clientCount; ++k) {
            const ScaledClient& client = kClients[k];
            const ScalingFigures f =
                MeasureScaling(client.make, firstPort, devices, baud, *command, calls);
            if (!f.opened) {
                std::fprintf(stderr, "not all of COM%d-COM%d could be opened\n", firstPort,
                             firstPort + devices - 1);
                return 1;
            }
            // With 4 devices, 50 exchanges/s alone and 190/s together, linear is 200/s and the
            // result 95.0%. A call then takes 1000 * 4 / 190 = 21.053 ms together against 20.000
            // ms alone.
            const double linear = devices * f.aloneRate;
            std::printf(
                "%s %d baud, %s, %d calls per device: %d devices %.1f exchanges/s, one alone "
                "%.1f/s, %d x one %.1f/s: %.1f%% of linear; ms per call %.3f together, %.3f "
                "alone; failures %d\n",
                command->name, baud, client.name, calls, devices, f.parallelRate, f.aloneRate,
                devices, linear, 100 * Ratio(f.parallelRate, linear),
                1000 * Ratio(devices, f.parallelRate), 1000 * Ratio(1, f.aloneRate), f.failures);
            failures += f.failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = ArgumentAfter(argc, argv, "--port", 0);
    const int calls = ArgumentAfter(argc, argv, "--calls", 200);
    const int rounds = ArgumentAfter(argc, argv, "--rounds", 5);
    const int devices = ArgumentAfter(argc, argv, "--devices", 0);
    const bool libraryOnly = HasOption(argc, argv, "--library-only");
    // Zero devices is valid and selects the interleaved run. Zero rounds must be refused here,
    // since the number of blocks is found by dividing by it.
    if (port <= 0 || calls <= 0 || rounds <= 0 || devices < 0) {
        std::fprintf(stderr,
                     "usage: torviq_bench --port N [--calls C] [--rounds R] [--devices D] "
                     "[--library-only]\n");
        return 2;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n alone, for scripts
#endif
    // Must come before the runs, which take differences of the count. Finding nothing to redirect
    // is only a warning: the times can still be measured, but the allocation figures stay at 0.
    if (InstallHeapCounter() == 0) {
        std::fprintf(stderr, "the heap counter found no allocation imports\n");
    }
    // Figures only; a non-zero status says that exchanges failed.
    if (devices > 0) return RunScalingBenchmark(port, devices, libraryOnly);
    return RunInterleavedBenchmark(port, calls, rounds, libraryOnly);
}
