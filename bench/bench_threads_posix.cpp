/*
 * Starts one std::thread per index and joins them all, so context need only outlive the call.
 */
#include <thread>
#include <vector>

#include "bench_threads.h"

void RunOnThreads(int count, void (*body)(int index, void* context), void* context) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(body, i, context);
    for (std::thread& thread : threads) thread.join();
}
