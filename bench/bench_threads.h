// Runs a function on several threads at once and waits for all of them:
// CreateThread on Windows (bench_threads_win32.cpp; the cross compiler's
// default thread model has no std::thread), std::thread on POSIX
// (bench_threads_posix.cpp).
#pragma once

// Calls body(index, context) for index 0..count-1, each on its own thread;
// returns when all have returned.
void RunOnThreads(int count, void (*body)(int index, void* context), void* context);
