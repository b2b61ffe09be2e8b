// CLock: a plain mutual-exclusion lock, an SRWLOCK on Win32 and a pthread
// mutex on POSIX. Both start in their released state from a constant
// initialiser and hold no resource, so a lock needs no set-up or clean-up:
// one with static storage is ready before the library's first call and
// leaves nothing behind when the library is unloaded.
#pragma once

#if defined(TORVIQ_POSIX_LINK)
#include <pthread.h>
#else
#include "platform/win32.h"
#endif

class CLock {
public:
    constexpr CLock() = default;
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

#if defined(TORVIQ_POSIX_LINK)
    // A default mutex fails only on misuse that this library never makes.
    void Acquire() {
        pthread_mutex_lock(&mutex);
    }
    void Release() {
        pthread_mutex_unlock(&mutex);
    }

private:
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
#else
    void Acquire() {
        AcquireSRWLockExclusive(&lock);
    }
    void Release() {
        ReleaseSRWLockExclusive(&lock);
    }

private:
    SRWLOCK lock = SRWLOCK_INIT;
#endif
};

// Holds a lock for the lifetime of the guard.
class CLockGuard {
public:
    explicit CLockGuard(CLock& lock) : lock(lock) { lock.Acquire(); }
    ~CLockGuard() { lock.Release(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CLock& lock;
};
