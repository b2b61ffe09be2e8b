// Calls the library must refuse at once instead of waiting for ever, with
// the test playing a silent module on a pseudo-terminal: a call from a
// signal handler on a thread that is already inside a call on the same
// device, and calls in the child of a fork made while another thread of
// the parent was inside a call or busy with the table of handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "frame.h"
#include "millis_since.h"
#include "scripted_module.h"
#include "torviq_dll.h"

namespace linux_tests {
namespace {

constexpr int kPort = 17;
constexpr int kTimeoutMs = 500;
constexpr std::uint8_t kAddress = 0x03;

Bytes DigitalInputRequest() {
    Bytes request{torviq_sim::kRequestHead, kAddress, 6, torviq_sim::kGetDI};
    request.push_back(torviq_sim::Checksum(request.data(), request.size()));
    request.push_back(torviq_sim::kTail);
    return request;
}

// Ends the program with a failure when the scope lasts longer than
// `boundMs`: a call that waits for itself would otherwise hang the test.
class Watchdog {
public:
    Watchdog(long boundMs, const char* what)
        : thread_([this, boundMs, what] {
              const auto start = std::chrono::steady_clock::now();
              while (!done_) {
                  if (MillisSince(start) > boundMs) {
                      std::fprintf(stderr, "%s did not end within %ld ms\n", what, boundMs);
                      std::_Exit(1);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class CallsRefusedAtOnce : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = TORVIQ_CreateDevice(kPort);
        ASSERT_EQ(TORVIQ_InitDevice(device_, 115200, 0, kTimeoutMs), 1);
    }
    void TearDown() override { TORVIQ_ReleaseDevice(device_); }

    PtyLine line_{kPort};
    TORVIQ_HANDLE device_ = 0;
};

// ---- A signal handler on the calling thread ---------------------------

TORVIQ_HANDLE handlerDevice = nullptr;
std::atomic<int> handlerResult{-100};
std::atomic<long> handlerMs{-1};

void CallFromHandler(int) {
    const auto start = std::chrono::steady_clock::now();
    LineStates states = {};
    handlerResult = TORVIQ_GetDeviceDI(handlerDevice, kAddress, states);
    handlerMs = MillisSince(start);
}

TEST_F(CallsRefusedAtOnce, ACallFromASignalHandlerOnTheDeviceItInterruptedIsRefused) {
    handlerDevice = device_;
    struct sigaction action {};
    action.sa_handler = CallFromHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGUSR1, &action, &previous);
    const pthread_t caller = pthread_self();
    // The module stays silent: the call waits its whole time-out.
    ScriptedModule module(line_, DigitalInputRequest().size(), {});
    std::thread signaller([caller] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs / 5));
        pthread_kill(caller, SIGUSR1);
    });
    int result = RESULT_OK;
    {
        const Watchdog watchdog(20 * kTimeoutMs, "the interrupted call");
        LineStates states = {};
        result = TORVIQ_GetDeviceDI(device_, kAddress, states);
    }
    signaller.join();
    module.Finish();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(result, RESULT_NO_REPLY);
    EXPECT_EQ(handlerResult.load(), RESULT_FAILED);
    EXPECT_LT(handlerMs.load(), kTimeoutMs) << "the handler's call waited";
    EXPECT_EQ(module.request(), DigitalInputRequest());
    // Nothing more went out: the refused call sent no request of its own.
    EXPECT_EQ(QueuedAfterSettling(line_, 0), 0);
    const int flags = fcntl(line_.masterFd(), F_GETFL);
    fcntl(line_.masterFd(), F_SETFL, flags | O_NONBLOCK);
    char extra[16];
    EXPECT_LE(read(line_.masterFd(), extra, sizeof extra), 0) << "a second request went out";
    fcntl(line_.masterFd(), F_SETFL, flags);
}

// ---- A fork ------------------------------------------------------------

// Runs `body` in a child process and gives its result, or -1 when the
// child gave none within `boundMs` (it hung; it is then killed). The child
// hands its result over a pipe and ends by running true(1): the parent's
// other threads do not exist in it, so a leak check at its exit (valgrind's)
// would count what they held as lost.
template <typename Body>
int InChildWithin(long boundMs, Body body) {
    int result[2];
    if (pipe(result) != 0) return -2;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int value = body();
        if (write(result[1], &value, sizeof value) == sizeof value) {
            execl("/bin/true", "true", static_cast<char*>(nullptr));
        }
        _exit(1);
    }
    close(result[1]);
    int value = -1;
    pollfd ready{result[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(boundMs)) <= 0 ||
        read(result[0], &value, sizeof value) != sizeof value) {
        value = -1;
    }
    close(result[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return value;
}

// What the child checks of an inherited device, as its exit status: 0 when
// a call is refused at once and the release returns 1.
int CheckInheritedDevice(TORVIQ_HANDLE device) {
    const auto start = std::chrono::steady_clock::now();
    LineStates states = {};
    if (TORVIQ_GetDeviceDI(device, kAddress, states) != RESULT_FAILED) return 2;
    if (errno != TORVIQ_ERROR_NOT_OWNED) return 7;
    if (TORVIQ_InitDevice(device, 115200, 0, kTimeoutMs) != 0) return 3;
    if (TORVIQ_ReleaseDevice(device) != 1) return 4;
    // The table of handles works in the child, too.
    TORVIQ_HANDLE own = TORVIQ_CreateDevice(kPort + 1);
    if (own == nullptr || TORVIQ_ReleaseDevice(own) != 1) return 5;
    return MillisSince(start) < kTimeoutMs / 2 ? 0 : 6;
}

TEST_F(CallsRefusedAtOnce, InAForkedChildAnInheritedDeviceInUseIsRefusedAtOnce) {
    ScriptedModule module(line_, DigitalInputRequest().size(), {});
    std::atomic<bool> calling{false};
    TORVIQ_HANDLE device = device_;
    std::thread caller([device, &calling] {
        calling = true;
        LineStates states = {};
        TORVIQ_GetDeviceDI(device, kAddress, states);
    });
    while (!calling) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs / 5));

    const int status =
        InChildWithin(10 * kTimeoutMs, [device] { return CheckInheritedDevice(device); });
    caller.join();
    module.Finish();
    EXPECT_EQ(status, 0) << "-1: the child hung; 2-7: see CheckInheritedDevice";
}

TEST_F(CallsRefusedAtOnce, AForkWhileOtherThreadsCreateAndReleaseLeavesTheChildATable) {
    // The race needs threads that run at once; valgrind runs one at a time,
    // and there the churning threads starve the forking one for minutes.
    if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "threads do not run in parallel under valgrind";
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int i = 0; i < 4; ++i) {
        churn.emplace_back([&stop] {
            while (!stop) TORVIQ_ReleaseDevice(TORVIQ_CreateDevice(kPort + 2));
        });
    }
    int hung = 0;
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        const int status = InChildWithin(5000, [] {
            TORVIQ_HANDLE own = TORVIQ_CreateDevice(kPort + 1);
            return own != nullptr && TORVIQ_ReleaseDevice(own) == 1 ? 0 : 1;
        });
        if (status == -1) ++hung;
        if (status > 0) ++failed;
    }
    stop = true;
    for (std::thread& thread : churn) thread.join();
    EXPECT_EQ(hung, 0) << "children hung on the table's lock";
    EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace linux_tests
