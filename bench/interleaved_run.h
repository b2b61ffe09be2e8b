// The interleaved run: every client makes short blocks of exchanges for
// every command, one client after the other, the order rotated from block
// to block, over several rounds. A drift of a shared machine then reaches
// all clients alike instead of landing in their ratio.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_clients.h"
#include "sample_set.h"

struct RunPlan {
    int port = 0;
    int baudRate = 0;
    int rounds = 5;
    int blocksPerRound = 4;
    int blockCalls = 10;
};

// What one client did for one command.
struct ClientFigures {
    ClientFigures(int rounds, int perRound) : samples(rounds, perRound) {}
    SampleSet samples;        // times of the exchanges that succeeded
    double cpuMs = 0;         // thread CPU time of all timed exchanges
    double serverCpuMs = -1;  // the Wine server's, where it is known
    std::uint64_t allocations = 0;
    int calls = 0;
    int failures = 0;

    double CpuMsPerExchange() const { return calls > 0 ? cpuMs / calls : 0; }
    double ServerCpuMsPerExchange() const {
        return calls > 0 && serverCpuMs >= 0 ? serverCpuMs / calls : -1;
    }
    double AllocationsPerCall() const {
        return calls > 0 ? static_cast<double>(allocations) / calls : 0;
    }
};

// Runs the plan; figures[client][command]. Each block opens its client
// afresh and makes one untimed exchange first. Returns false (having said
// why on stderr) when a client could not open the port.
bool RunInterleaved(const std::vector<BenchClient*>& clients, const std::vector<Command>& commands,
                    const RunPlan& plan, std::vector<std::vector<ClientFigures>>& figures);
