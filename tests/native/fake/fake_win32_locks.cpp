// Fake slim reader/writer locks, exclusive use only: real locks between
// threads, so that tests can run the library from several threads, and
// checked: releasing a lock that the caller does not hold is a violation.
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

}  // extern "C"
