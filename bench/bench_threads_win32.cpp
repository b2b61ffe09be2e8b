/*
 * Hands each thread a pointer to its own Start record, which ThreadMain unpacks into a call of
 * body. The records stay alive until the last wait has ended.
 */
#include <windows.h>

#include <vector>

#include "bench_threads.h"

namespace {

struct Start {
    void (*body)(int, void*);
    void* context;
    int index;
};

DWORD WINAPI ThreadMain(LPVOID parameter) {
    const Start* start = static_cast<const Start*>(parameter);
    start->body(start->index, start->context);
    return 0;
}

}  // namespace

void RunOnThreads(int count, void (*body)(int index, void* context), void* context) {
    std::vector<Start> starts;
    for (int i = 0; i < count; ++i) starts.push_back({body, context, i});
    std::vector<HANDLE> threads;
    // Threads start only once the vector is full, since growing it would move records whose
    // addresses they hold.
    for (Start& start : starts) {
        HANDLE thread = CreateThread(nullptr, 0, ThreadMain, &start, 0, nullptr);
        if (thread == nullptr) {
            body(start.index, context);  // no thread: run it here rather than not at all
            continue;
        }
        threads.push_back(thread);
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}
