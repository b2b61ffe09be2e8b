/*
 * Spreads the measurements over rounds and blocks, with the clients taking turns on one port.
 * RunInterleaved prepares a table of figures by client and command, and RunBlock opens a client,
 * warms it up, times its exchanges and adds the totals to one cell. Every block closes its client
 * before the next one opens the port. The first failed opening ends the run, leaving the figures
 * gathered so far in place.
 */
#include "interleaved_run.h"

#include <algorithm>
#include <cstdio>

#include "bench_clock.h"
#include "heap_counter.h"

namespace {

// One block: kept out of the figures are the opening, the first exchange
// (which may find the line just opened) and the closing.
bool RunBlock(BenchClient& client, const Command& command, const RunPlan& plan, int round,
              ClientFigures& figures) {
    if (!client.Open(plan.port, plan.baudRate)) {
        std::fprintf(stderr, "%s could not open COM%d at %d baud\n", client.Name(), plan.port,
                     plan.baudRate);
        return false;
    }
    client.Exchange(command);
    // The readings nest, with the allocation count taken last here and first at the end, so that
    // allocations made while reading the other clocks stay out of it.
    const double serverStart = WineServerCpuMs();
    const double cpuStart = ThreadCpuMs();
    const std::uint64_t allocationsStart = HeapAllocationCount();
    for (int i = 0; i < plan.blockCalls; ++i) {
        const double start = NowMs();
        const bool ok = client.Exchange(command);
        const double elapsed = NowMs() - start;
        if (ok) {
            figures.samples.Add(round, elapsed);
        } else {
            // A failed exchange adds no time sample, yet its CPU time and allocations remain in
            // the totals and it is included in calls.
            ++figures.failures;
        }
    }
    figures.allocations += HeapAllocationCount() - allocationsStart;
    figures.cpuMs += ThreadCpuMs() - cpuStart;
    const double serverEnd = WineServerCpuMs();
    if (serverStart >= 0 && serverEnd >= 0) {
        // The total starts at -1 for unknown, which max lifts to 0 first: blocks of 3 ms and 2 ms
        // give 3, then 5.
        figures.serverCpuMs = std::max(figures.serverCpuMs, 0.0) + serverEnd - serverStart;
    }
    figures.calls += plan.blockCalls;
    client.Close();
    return true;
}

}  // namespace

bool RunInterleaved(const std::vector<BenchClient*>& clients, const std::vector<Command>& commands,
                    const RunPlan& plan, std::vector<std::vector<ClientFigures>>& figures) {
    // The default plan gives 4 blocks of 10 calls, so 40 samples a round.
    const int perRound = plan.blocksPerRound * plan.blockCalls;
    // Made in place: a copy would not keep the samples' reserved room.
    figures.clear();
    // Reserving up front keeps the vectors from relocating their elements as they grow.
    figures.reserve(clients.size());
    for (std::size_t k = 0; k < clients.size(); ++k) {
        figures.emplace_back();
        figures.back().reserve(commands.size());
        for (std::size_t c = 0; c < commands.size(); ++c) {
            figures.back().emplace_back(plan.rounds, perRound);
        }
    }
    const std::size_t n = clients.size();
    std::size_t turn = 0;
    for (int round = 0; round < plan.rounds; ++round) {
        for (int block = 0; block < plan.blocksPerRound; ++block) {
            for (std::size_t c = 0; c < commands.size(); ++c) {
                // Each client takes each place in the order equally often.
                for (std::size_t k = 0; k < n; ++k) {
                    // With three clients, turn 0 gives the order 0, 1, 2 and turn 1 gives 1, 2, 0.
                    const std::size_t who = (turn + k) % n;
                    if (!RunBlock(*clients[who], commands[c], plan, round, figures[who][c])) {
                        return false;
                    }
                }
                ++turn;
            }
        }
    }
    return true;
}
