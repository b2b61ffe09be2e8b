// The benchmark's clocks, one implementation per system.
#pragma once

// Monotonic wall time in milliseconds; only differences mean anything.
double NowMs();
// CPU time (user and system) the calling thread has used, in milliseconds.
double ThreadCpuMs();
// Which clock ThreadCpuMs reads, for the benchmark's heading.
const char* ThreadCpuClockName();
