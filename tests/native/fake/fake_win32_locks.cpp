// Fake slim reader/writer locks, exclusive use only: real locks between
// threads, so that tests can run the library from several threads, and
// checked: releasing a lock that the caller does not hold is a violation.
// Condition variables wake at once, as a spurious wake-up would, and their
// time-outs take no virtual time. Threads are not modelled: OpenThread gives
// a handle on a thread that runs on, which WaitForSingleObject finds
// running and CloseHandle takes back without a trace in the log.
#include <atomic>
#include <thread>

#include "fake_state.h"

using namespace fake;
using namespace fake::detail;

namespace {

std::atomic<int> locksHeld{0};

// The holder's mark in the lock word: never 0, one per thread.
void* ThreadMark() {
    static thread_local char mark;
    return &mark;
}

}  // namespace

HANDLE fake::detail::ThreadHandle() {
    static char thread;
    return &thread;
}

int fake::LocksHeld() {
    return locksHeld.load();
}

void fake::detail::ResetLocks() {
    locksHeld = 0;
}

extern "C" {

void AcquireSRWLockExclusive(PSRWLOCK lock) {
    void* expected = nullptr;
    while (!__atomic_compare_exchange_n(&lock->Ptr, &expected, ThreadMark(), false,
                                        __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        if (expected == ThreadMark()) {
            const PlatformCall entered;
            Violation("AcquireSRWLockExclusive of a lock the thread already holds");
            return;
        }
        expected = nullptr;
        std::this_thread::yield();
    }
    ++locksHeld;
}

void ReleaseSRWLockExclusive(PSRWLOCK lock) {
    void* expected = ThreadMark();
    if (!__atomic_compare_exchange_n(&lock->Ptr, &expected, nullptr, false, __ATOMIC_RELEASE,
                                     __ATOMIC_RELAXED)) {
        const PlatformCall entered;
        Violation("ReleaseSRWLockExclusive of a lock the thread does not hold");
        return;
    }
    --locksHeld;
}

BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE, PSRWLOCK lock, DWORD, DWORD) {
    ReleaseSRWLockExclusive(lock);
    std::this_thread::yield();
    AcquireSRWLockExclusive(lock);
    return TRUE;
}

void WakeAllConditionVariable(PCONDITION_VARIABLE) {}

HANDLE OpenThread(DWORD, BOOL, DWORD) {
    return ThreadHandle();
}

DWORD WaitForSingleObject(HANDLE object, DWORD) {
    if (object != ThreadHandle()) {
        const PlatformCall entered;
        Violation("WaitForSingleObject of a handle that is not a thread's");
    }
    return WAIT_TIMEOUT;
}

}  // extern "C"
