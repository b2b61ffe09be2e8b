// The fake platform's own rules that other tests rely on: exclusive
// opening, the virtual clock and the bytes it releases, and how pending I/O
// ends; its locks and the pause in a wait.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "fake_platform_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

HANDLE OpenExclusive(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

class FakePlatformSelfTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        port = &fake::AddComPort(3);
        file = OpenExclusive(port->name);
        std::memset(&overlapped, 0, sizeof overlapped);
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }

    fake::Port* port = nullptr;
    HANDLE file = nullptr;
    OVERLAPPED overlapped;
};

TEST_F(FakePlatformSelfTest, HeldPortRefusesSecondOpenerUntilClosed) {
    EXPECT_EQ(OpenExclusive(port->name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(CloseHandle(file));
    const HANDLE second = OpenExclusive(port->name);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenExclusive("COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FakePlatformSelfTest, ScheduledBytesArriveWhenTheClockReachesThem) {
    const std::int64_t start = fake::NowMicros();
    port->QueueAt(start + 2000, {0x5A, 0x01});
    fake::AdvanceMicros(1999);
    EXPECT_THAT(port->received, IsEmpty());
    fake::AdvanceMicros(1);
    EXPECT_THAT(port->received, ElementsAre(0x5A, 0x01));
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    EXPECT_EQ(counter.QuadPart, (start + 2000) * 10);
}

TEST_F(FakePlatformSelfTest, WaitOnAReadEndsWhenItsBytesArrive) {
    COMMTIMEOUTS noTimeouts = {0, 0, 0, 0, 0};
    SetCommTimeouts(file, &noTimeouts);
    const std::int64_t start = fake::NowMicros();
    port->QueueAt(start + 3000, {0x11});
    port->QueueAt(start + 5000, {0x22});
    BYTE buffer[2] = {};
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(file, buffer, 2, &count, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

    // Waits for both bytes; the second comes after this wait.
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 4), WAIT_TIMEOUT);
    EXPECT_EQ(fake::NowMicros(), start + 4000);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 100), WAIT_OBJECT_0);
    EXPECT_EQ(fake::NowMicros(), start + 5000);
    EXPECT_TRUE(GetOverlappedResult(file, &overlapped, &count, FALSE));
    EXPECT_EQ(count, 2u);
    EXPECT_THAT(buffer, ElementsAre(0x11, 0x22));
}

TEST_F(FakePlatformSelfTest, ReadWithoutIntervalTimeoutTakesWhatIsQueued) {
    COMMTIMEOUTS returnAtOnce = {MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(file, &returnAtOnce);
    BYTE buffer[4] = {};
    DWORD count = 7;
    EXPECT_TRUE(ReadFile(file, buffer, 4, &count, &overlapped));
    EXPECT_EQ(count, 0u);
}

TEST_F(FakePlatformSelfTest, NeverCompletingReadEndsOnlyWhenCancelledAndAwaited) {
    port->readCompletion = fake::Completion::Never;
    port->Queue({1, 2, 3});
    BYTE buffer[3] = {};
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(file, buffer, 3, &count, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 2000), WAIT_TIMEOUT);
    EXPECT_TRUE(CancelIoEx(file, &overlapped));
    EXPECT_EQ(fake::OperationsInFlight(), 1);  // cancelling alone does not end it
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &count, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(fake::OperationsInFlight(), 0);
    EXPECT_THAT(buffer, ElementsAre(0, 0, 0));
    EXPECT_EQ(port->received.size(), 3u);
}

TEST_F(FakePlatformSelfTest, LaterWriteGoesOutWhenItsEventIsWaitedOn) {
    port->writeCompletion = fake::Completion::Later;
    const BYTE byte = 0xA5;
    DWORD count = 0;
    EXPECT_FALSE(WriteFile(file, &byte, 1, &count, &overlapped));
    EXPECT_THAT(port->written, IsEmpty());
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 1000), WAIT_OBJECT_0);
    EXPECT_THAT(port->written, ElementsAre(0xA5));
    EXPECT_EQ(fake::OperationsInFlight(), 0);
}

TEST_F(FakePlatformSelfTest, StartingOnABusyOverlappedIsAViolation) {
    port->writeCompletion = fake::Completion::Never;
    const BYTE byte = 1;
    DWORD count = 0;
    WriteFile(file, &byte, 1, &count, &overlapped);
    WriteFile(file, &byte, 1, &count, &overlapped);
    EXPECT_EQ(fake::Violations().size(), 1u);
    CancelIoEx(file, &overlapped);
    GetOverlappedResult(file, &overlapped, &count, TRUE);
    fake::Reset();  // the violation was the point of this test
}

}  // namespace

// The locks that serialise the library's calls: one holder at a time across
// threads, and a release by a thread that does not hold the lock is misuse.
class FakeLockTest : public FakePlatformTest {};

TEST_F(FakeLockTest, ExcludesOtherThreadsUntilReleased) {
    SRWLOCK lock = SRWLOCK_INIT;
    AcquireSRWLockExclusive(&lock);
    EXPECT_EQ(fake::LocksHeld(), 1);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        AcquireSRWLockExclusive(&lock);
        entered = true;
        ReleaseSRWLockExclusive(&lock);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    ReleaseSRWLockExclusive(&lock);
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(fake::LocksHeld(), 0);
}

TEST_F(FakeLockTest, ReleaseWithoutHoldingIsAViolation) {
    SRWLOCK lock = SRWLOCK_INIT;
    ReleaseSRWLockExclusive(&lock);
    AcquireSRWLockExclusive(&lock);
    std::thread([&] { ReleaseSRWLockExclusive(&lock); }).join();
    EXPECT_EQ(fake::Violations().size(), 2u);
    ReleaseSRWLockExclusive(&lock);
    fake::Reset();  // the violations were the point
}

TEST_F(FakePlatformSelfTest, PauseRunsOnceBeforeTheNextWaitThatCanTakeTime) {
    int pauses = 0;
    fake::PauseNextWait([&] { ++pauses; });
    WaitForSingleObject(overlapped.hEvent, 0);
    EXPECT_EQ(pauses, 0);
    WaitForSingleObject(overlapped.hEvent, 10);
    WaitForSingleObject(overlapped.hEvent, 10);
    EXPECT_EQ(pauses, 1);
}
