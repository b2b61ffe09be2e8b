// The many-device run: N devices, each on a simulator of its own on its own
// COM port, each driven by a thread of its own, against N times what one
// device alone manages. The same run with the reference client shows what
// the line and the machine allow, apart from the library.
#pragma once

#include <memory>

#include "bench_clients.h"
#include "bench_commands.h"

struct ScalingFigures {
    double aloneRate = 0;     // exchanges per second of the first device alone
    double parallelRate = 0;  // exchanges per second of all devices together
    int failures = 0;
    bool opened = false;
};

// Ports firstPort .. firstPort + devices - 1, each opened with a client of
// makeClient; `calls` exchanges per device. One device alone is measured
// before and after the parallel run, and the mean of the two is its rate.
ScalingFigures MeasureScaling(std::unique_ptr<BenchClient> (*makeClient)(), int firstPort,
                              int devices, int baudRate, const Command& command, int calls);
