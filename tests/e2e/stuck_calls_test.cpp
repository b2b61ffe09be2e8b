// Calls that must never be stuck, against the simulated modules, for the
// DLL under Wine and the Linux library alike: a thread that ends inside a
// call (TerminateThread on Win32, pthread_cancel at the wait on POSIX),
// calls queued on a device when its release begins, and handles that stay
// released.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "simulated_line.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Runs `body` on a thread of its own and gives how long it took. A body
// still running after `boundMs` is a stuck call: the test fails and the
// program ends there, since nothing could release the device after it.
long TimedWithin(long boundMs, const char* what, std::function<void()> body) {
    auto done = std::make_shared<std::promise<long>>();
    std::future<long> took = done->get_future();
    std::thread([done, body = std::move(body)] {
        const Clock::time_point start = Clock::now();
        body();
        done->set_value(ElapsedMs(start));
    }).detach();
    if (took.wait_for(std::chrono::milliseconds(boundMs)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not end within " << boundMs << " ms";
        std::fflush(stdout);
        std::_Exit(1);
    }
    return took.get();
}

// A call on `device` to the silent module, on a thread that the test ends
// in the middle of the call's wait for the reply.
class ThreadEndedInACall {
public:
    explicit ThreadEndedInACall(TORVIQ_HANDLE device) : device(device) {}
    // Starts the call and ends its thread `afterMs` into it.
    void EndAfter(long afterMs) {
        Start();
        while (!calling) std::this_thread::yield();
        simulator_line::PauseMs(afterMs);
        End();
    }

private:
    void Call() {
        calling = true;
        LineStates states = {};
        TORVIQ_GetDeviceDI(device, kSilent, states);
    }
#if defined(_WIN32)
    static DWORD WINAPI Run(LPVOID self) {
        static_cast<ThreadEndedInACall*>(self)->Call();
        return 0;
    }
    void Start() {
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    void End() {
        TerminateThread(thread, 1);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    HANDLE thread = nullptr;
#else
    static void* Run(void* self) {
        static_cast<ThreadEndedInACall*>(self)->Call();
        pthread_testcancel();
        return nullptr;
    }
    void Start() {
        pthread_create(&thread, nullptr, Run, this);
    }
    void End() {
        pthread_cancel(thread);
        pthread_join(thread, nullptr);
    }
    pthread_t thread{};
#endif
    TORVIQ_HANDLE device;
    std::atomic<bool> calling{false};
};

class StuckCalls : public SimulatedLine {};

TEST_F(StuckCalls, AThreadEndedInsideACallLeavesTheDeviceToTheNextCall) {
    const Clock::time_point start = Clock::now();
    ThreadEndedInACall(device_).EndAfter(kReplyTimeoutMs / 5);
    TORVIQ_HANDLE device = device_;
    int result = RESULT_FAILED;
    // Within the ended call's own bound, with room for a busy machine.
    TimedWithin(10 * kReplyTimeoutMs, "the call after the ended one", [device, &result] {
        DeviceInfo info{};
        result = TORVIQ_GetDeviceInfo(device, kModule1, &info);
    });
    EXPECT_EQ(result, RESULT_OK);
    std::printf("the next call ended %ld ms after the ended call began (time-out %d ms)\n",
                ElapsedMs(start), kReplyTimeoutMs);
}

TEST_F(StuckCalls, AThreadEndedInsideACallLeavesTheDeviceToTheRelease) {
    ThreadEndedInACall(device_).EndAfter(kReplyTimeoutMs / 5);
    TORVIQ_HANDLE device = device_;
    const long tookMs = TimedWithin(10 * kReplyTimeoutMs, "the release",
                                    [device] { EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1); });
    device_ = 0;
    std::printf("the release took %ld ms\n", tookMs);
    // The port is free again.
    device_ = TORVIQ_CreateDevice(ComPort());
    ASSERT_EQ(TORVIQ_InitDevice(device_, kBaudRate, 0, kReplyTimeoutMs), 1);
}

TEST_F(StuckCalls, ReleaseWaitsOnlyForTheCallUnderWay) {
    constexpr int kThreads = 8;
    TORVIQ_HANDLE device = device_;
    std::atomic<int> entered{0};
    std::vector<std::future<long>> calls;
    for (int i = 0; i < kThreads; ++i) {
        calls.push_back(std::async(std::launch::async, [device, &entered] {
            const Clock::time_point start = Clock::now();
            ++entered;
            LineStates states = {};
            TORVIQ_GetDeviceDI(device, kSilent, states);
            return ElapsedMs(start);
        }));
    }
    while (entered < kThreads) std::this_thread::yield();
    simulator_line::PauseMs(kReplyTimeoutMs / 5);  // all queued behind the first

    const long releaseMs = TimedWithin(20 * kReplyTimeoutMs, "the release",
                                       [device] { EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1); });
    device_ = 0;
    long longestMs = 0;
    for (std::future<long>& call : calls) longestMs = std::max(longestMs, call.get());
    std::printf("%d calls of %d ms: release %ld ms, longest call %ld ms\n", kThreads,
                kReplyTimeoutMs, releaseMs, longestMs);
    // Waiting for every queued call takes kThreads time-outs; the call under
    // way, one.
    EXPECT_LT(releaseMs, 4 * kReplyTimeoutMs);
    EXPECT_LT(longestMs, 4 * kReplyTimeoutMs);
    device_ = TORVIQ_CreateDevice(ComPort());
    ASSERT_EQ(TORVIQ_InitDevice(device_, kBaudRate, 0, kReplyTimeoutMs), 1);
}

TEST_F(StuckCalls, AReleasedHandleIsNeverHandedOutAgain) {
    constexpr int kDevices = 100000;
    std::set<TORVIQ_HANDLE> seen;
    int repeats = 0;
    for (int i = 0; i < kDevices; ++i) {
        TORVIQ_HANDLE device = TORVIQ_CreateDevice(ComPort());  // never opened
        ASSERT_NE(device, nullptr);
        if (!seen.insert(device).second) ++repeats;
        TORVIQ_ReleaseDevice(device);
    }
    std::printf("%d of %d handles were handed out before\n", repeats, kDevices);
    EXPECT_EQ(repeats, 0);
}

TEST_F(StuckCalls, AStaleHandleDrivesNoModule) {
    TORVIQ_HANDLE stale = device_;
    ASSERT_EQ(TORVIQ_ReleaseDevice(stale), 1);
    device_ = TORVIQ_CreateDevice(ComPort());
    ASSERT_EQ(TORVIQ_InitDevice(device_, kBaudRate, 0, kReplyTimeoutMs), 1);
    LineStates before = {};
    ASSERT_EQ(TORVIQ_GetDeviceDO(device_, kModule1, before), RESULT_OK);
    LineStates flipped;
    for (int line = 0; line < 16; ++line) flipped[line] = before[line] == 0 ? 1 : 0;

    EXPECT_EQ(TORVIQ_SetDeviceDO(stale, kModule1, flipped), RESULT_FAILED);

    LineStates after = {};
    ASSERT_EQ(TORVIQ_GetDeviceDO(device_, kModule1, after), RESULT_OK);
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(after[line], before[line]) << "output " << line << " set through a stale handle";
    }
}

}  // namespace
}  // namespace e2e
