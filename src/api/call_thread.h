// What the one call at a time per device needs to know of the threads that
// make the calls, one form per system:
// - CCallScope, held for the whole of an export: on POSIX it defers a
//   pthread_cancel aimed at the calling thread until the call has ended, so
//   that a cancelled thread never leaves a device held (the library is
//   built without exceptions: a cancellation's unwinding would run none of
//   its clean-up). On Win32 nothing can defer TerminateThread; there the
//   waiters look for the holder's end instead.
// - CHolderWatch: tells a waiting call whether the thread that holds the
//   device has ended without letting go of it. It opens the holder's
//   thread only once a wait has lasted a slice, so that a call that does
//   not wait costs no kernel object. On POSIX no holder can end so.
// - ForkHandlers: on POSIX, handlers run around a fork; nothing on Win32.
#pragma once

#if defined(TORVIQ_POSIX_LINK)
#include <pthread.h>
#else
#include "platform/win32.h"
#endif

#if defined(TORVIQ_POSIX_LINK)

using ThreadNumber = pthread_t;

inline ThreadNumber CurrentThreadNumber() {
    return pthread_self();
}

class CCallScope {
public:
    CCallScope() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous); }
    ~CCallScope() { pthread_setcancelstate(previous, nullptr); }
    CCallScope(const CCallScope&) = delete;
    CCallScope& operator=(const CCallScope&) = delete;

private:
    int previous = PTHREAD_CANCEL_ENABLE;
};

class CHolderWatch {
public:
    bool HolderEnded(ThreadNumber /*holder*/, unsigned long long /*holdNumber*/) { return false; }
};

// Registers the handlers once for the life of the library.
inline void RegisterForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    static void (*handlers[3])() = {};
    handlers[0] = prepare;
    handlers[1] = parent;
    handlers[2] = child;
    pthread_once(&once, [] { pthread_atfork(handlers[0], handlers[1], handlers[2]); });
}

#else

using ThreadNumber = DWORD;

inline ThreadNumber CurrentThreadNumber() {
    return GetCurrentThreadId();
}

class CCallScope {
public:
    CCallScope() = default;
    CCallScope(const CCallScope&) = delete;
    CCallScope& operator=(const CCallScope&) = delete;
};

class CHolderWatch {
public:
    CHolderWatch() = default;
    ~CHolderWatch() { Forget(); }
    CHolderWatch(const CHolderWatch&) = delete;
    CHolderWatch& operator=(const CHolderWatch&) = delete;

    // Whether the thread `holder`, which took the device as its hold number
    // `holdNumber`, has ended. The thread stays open between looks at one
    // hold, so that its number cannot pass to a new thread meanwhile.
    bool HolderEnded(ThreadNumber holder, unsigned long long holdNumber) {
        if (thread == nullptr || holdNumber != watchedHold) {
            Forget();
            watchedHold = holdNumber;
            thread = OpenThread(SYNCHRONIZE, FALSE, holder);
            // No such thread any more.
            if (thread == nullptr) return true;
        }
        return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    }

private:
    void Forget() {
        if (thread != nullptr) CloseHandle(thread);
        thread = nullptr;
    }

    HANDLE thread = nullptr;
    unsigned long long watchedHold = 0;
};

#endif
