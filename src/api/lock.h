// CLock: a plain mutual-exclusion lock, an SRWLOCK on Win32 and a pthread
// mutex on POSIX; CCondition: a condition variable that waits with a CLock.
// Both start in their released state from a constant initialiser and hold
// no resource, so they need no set-up or clean-up: one with static storage
// is ready before the library's first call and leaves nothing behind when
// the library is unloaded.
#pragma once

#if defined(TORVIQ_POSIX_LINK)
#include <pthread.h>
#else
#include "platform/win32.h"
#endif

class CCondition;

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
    // In the child of a fork, where the thread that forked holds the lock
    // and no other thread exists: the lock made free again.
    void ResetInChild() {
        pthread_mutex_unlock(&mutex);
    }

private:
    friend class CCondition;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
#else
    void Acquire() {
        AcquireSRWLockExclusive(&lock);
    }
    void Release() {
        ReleaseSRWLockExclusive(&lock);
    }

private:
    friend class CCondition;
    SRWLOCK lock = SRWLOCK_INIT;
#endif
};

class CCondition {
public:
    constexpr CCondition() = default;
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;

#if defined(TORVIQ_POSIX_LINK)
    // Call with `lock` held; it is let go while waiting. True: woken (or
    // spuriously); false: the time ran out. On POSIX a wait lasts until it
    // is woken: no holder can vanish there (see call_thread.h).
    bool Wait(CLock& lock, unsigned /*sliceMs*/) {
        pthread_cond_wait(&condition, &lock.mutex);
        return true;
    }
    void WakeAll() {
        pthread_cond_broadcast(&condition);
    }

private:
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
#else
    bool Wait(CLock& lock, unsigned sliceMs) {
        return SleepConditionVariableSRW(&condition, &lock.lock, sliceMs, 0) != FALSE;
    }
    void WakeAll() {
        WakeAllConditionVariable(&condition);
    }

private:
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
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
