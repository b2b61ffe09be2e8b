// The benchmark's clocks, one implementation per system.
#pragma once

// Monotonic wall time in milliseconds; only differences mean anything.
double NowMs();
// CPU time (user and system) the calling thread has used, in milliseconds.
double ThreadCpuMs();
// Which clock ThreadCpuMs reads, for the benchmark's heading.
const char* ThreadCpuClockName();
// CPU time the Wine server has used, in milliseconds, when the benchmark
// runs under Wine and TORVIQ_BENCH_WINESERVER_PID names the server's Linux
// process; -1 otherwise. Under Wine a pending read is serviced by the server
// as bytes arrive, work that the thread's own time does not show.
double WineServerCpuMs();
