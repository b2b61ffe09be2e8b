/*
 * Reads both clocks through one helper that joins seconds and nanoseconds into milliseconds: 2 s
 * and 500000 ns give 2000.5.
 */
#include <time.h>

#include "bench_clock.h"

namespace {
double Ms(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return 1000.0 * static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e6;
}
}  // namespace

double NowMs() {
    return Ms(CLOCK_MONOTONIC);
}

double ThreadCpuMs() {
    return Ms(CLOCK_THREAD_CPUTIME_ID);
}

const char* ThreadCpuClockName() {
    return "CLOCK_THREAD_CPUTIME_ID (ns)";
}

double WineServerCpuMs() {
    return -1;
}
