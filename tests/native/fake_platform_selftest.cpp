// The fake platform's own rules that other tests rely on: exclusive
// opening, the virtual clock and the bytes it releases, how reads and
// writes end by their time-outs and on a dead port; its locks and the pause
// in a read.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "fake_platform_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The share mode 0 is what makes the opening exclusive. The flags are a parameter so that a test
// can ask for overlapped use.
HANDLE OpenExclusive(const std::string& name, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

// Each test starts with port 3 added and already held through the handle in file.
class FakePlatformSelfTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        port = &fake::AddComPort(3);
        file = OpenExclusive(port->name);
    }

    fake::Port* port = nullptr;
    HANDLE file = nullptr;
};

TEST_F(FakePlatformSelfTest, HeldPortRefusesSecondOpenerUntilClosed) {
    // The port is still held by the handle from SetUp.
    EXPECT_EQ(OpenExclusive(port->name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(CloseHandle(file));
    const HANDLE second = OpenExclusive(port->name);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    // The port is held at this point, yet the error is "not found" and not "access denied": the
    // short name is not known at all, only the full device name.
    EXPECT_EQ(OpenExclusive("COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Checks both sides of the due time: 1 microsecond before it nothing has arrived, and exactly at
// it both bytes are there.
TEST_F(FakePlatformSelfTest, ScheduledBytesArriveWhenTheClockReachesThem) {
    const std::int64_t start = fake::NowMicros();
    port->QueueAt(start + 2000, {0x5A, 0x01});
    fake::AdvanceMicros(1999);
    EXPECT_THAT(port->received, IsEmpty());
    fake::AdvanceMicros(1);
    EXPECT_THAT(port->received, ElementsAre(0x5A, 0x01));
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // The performance counter runs from the same virtual clock, at ten ticks to the microsecond.
    EXPECT_EQ(counter.QuadPart, (start + 2000) * 10);
}

TEST_F(FakePlatformSelfTest, PortOpenedForOverlappedIoIsAViolation) {
    fake::AddComPort(5);
    // Port 5 is free, so the refusal comes from the flag and not from another holder.
    EXPECT_EQ(OpenExclusive(fake::ComDeviceName(5), fake::kFileFlagOverlapped),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(fake::Violations().size(), 1u);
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
    // Gives the other thread time to reach the lock. Should it start later than this, the next
    // check passes without having tested anything, but it cannot fail by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    ReleaseSRWLockExclusive(&lock);
    // Only after the join is it certain that the other thread has taken and released the lock, so
    // the checks below must follow it.
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(fake::LocksHeld(), 0);
}

TEST_F(FakeLockTest, ReleaseWithoutHoldingIsAViolation) {
    SRWLOCK lock = SRWLOCK_INIT;
    // The first misuse: the lock is free. The failed exchange leaves the lock word as it is, so
    // the next line can still take the lock.
    ReleaseSRWLockExclusive(&lock);
    AcquireSRWLockExclusive(&lock);
    // The second misuse: the lock is held, but by another thread, whose mark does not match. The
    // lock stays with this thread, and the release below is a proper one.
    std::thread([&] { ReleaseSRWLockExclusive(&lock); }).join();
    EXPECT_EQ(fake::Violations().size(), 2u);
    ReleaseSRWLockExclusive(&lock);
    fake::Reset();  // the violations were the point
}

// ---- Reads and writes on ports -----------------------------------------------

namespace {

// Opens port 4 and notes the time after that, so that Elapsed measures only what the test itself
// does on the virtual clock. No time-outs are set here; tests that need them call SetTimeouts.
class PortIoTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        port = &fake::AddComPort(4);
        file = CreateFileA(port->name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        start = fake::NowMicros();
    }
    // Takes a copy because SetCommTimeouts wants a pointer to a variable, while the callers pass
    // constants. A failed ASSERT_TRUE leaves only this helper, and the test goes on.
    void SetTimeouts(COMMTIMEOUTS timeouts) { ASSERT_TRUE(SetCommTimeouts(file, &timeouts)); }
    // Reads up to `count` bytes; returns what the read took.
    std::vector<BYTE> Read(DWORD count) {
        // Four more bytes than asked for, all 0xEE, show a write beyond the count. For a count of
        // 3 with 2 bytes read, the last 5 of the 7 must still be 0xEE.
        std::vector<BYTE> buffer(count + 4, 0xEE);
        // A start value that no read here returns shows whether the call sets the count. std::min
        // below keeps the ranges inside the buffer even if it does not.
        DWORD got = 0xDEAD;
        EXPECT_TRUE(ReadFile(file, buffer.data(), count, &got, nullptr));
        EXPECT_LE(got, count);
        EXPECT_EQ(std::vector<BYTE>(buffer.begin() + std::min(got, count), buffer.end()),
                  std::vector<BYTE>(buffer.size() - std::min(got, count), 0xEE))
            << "bytes beyond the count reported";
        buffer.resize(std::min(got, count));
        return buffer;
    }
    std::int64_t Elapsed() const { return fake::NowMicros() - start; }

    fake::Port* port = nullptr;
    HANDLE file = nullptr;
    std::int64_t start = 0;
};

// One read and its expected end. The bytes in queued are there before the call; those in arrivals
// come while it waits.
struct SyncReadCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    std::vector<BYTE> queued;
    std::vector<std::pair<std::int64_t, std::vector<BYTE>>> arrivals;  // micros after the call
    DWORD count;
    fake::ReadEnd end;
    std::vector<BYTE> taken;
    std::int64_t returnsAtMicros;
};
// GoogleTest finds this by its name and prints the case's name in a failure instead of the raw
// bytes of the structure.
void PrintTo(const SyncReadCase& c, std::ostream* os) {
    *os << c.name;
}

class PortReadTest : public PortIoTest, public ::testing::WithParamInterface<SyncReadCase> {};

// The clock moves only inside the read, so the time it takes can be compared exactly and the test
// does not really wait.
TEST_P(PortReadTest, EndsAsTheTimeoutsAndArrivalsSay) {
    const SyncReadCase& c = GetParam();
    SetTimeouts(c.timeouts);
    port->Queue(c.queued);
    for (const auto& [at, bytes] : c.arrivals) port->QueueAt(start + at, bytes);
    port->nextReadEnds = {c.end};

    EXPECT_EQ(Read(c.count), c.taken);

    EXPECT_EQ(Elapsed(), c.returnsAtMicros);
    // The log must hold the bytes taken, not the whole buffer or the count asked for.
    EXPECT_EQ(fake::CallsTo("ReadFile").back().data, c.taken);
}

// The values are in the order of COMMTIMEOUTS: interval, multiplier and constant for reads, then
// multiplier and constant for writes, in milliseconds. The largest interval with both read totals
// 0 makes a read return at once with what is queued.
constexpr COMMTIMEOUTS kAtOnce = {MAXDWORD, 0, 0, 0, 0};
constexpr COMMTIMEOUTS kTotal50 = {0, 0, 50, 0, 0};
// The largest value for interval and multiplier, with a constant, means: return with the first
// bytes that are there, or empty after 50 ms.
constexpr COMMTIMEOUTS kFirstBytes50 = {MAXDWORD, MAXDWORD, 50, 0, 0};
// The total grows with the count asked for: 3 bytes give 3 * 10 + 5 = 35 ms, however many arrive.
constexpr COMMTIMEOUTS kPerByte10Plus5 = {0, 10, 5, 0, 0};
// The interval runs only from a byte already received. With no total beside it, a read that gets
// no byte at all has nothing to end it.
constexpr COMMTIMEOUTS kInterval3 = {3, 0, 0, 0, 0};
constexpr COMMTIMEOUTS kInterval3Total50 = {3, 0, 50, 0, 0};
using fake::ReadEnd;

// Several cases sit on a limit: a byte at 50000 is still taken, one at 50001 is not. In
// IntervalAfterTheLastByte the bytes at 1000 and 3000 are close enough, then 3000 + 3000 = 6000
// passes before the byte at 7000. In IntervalOrTotalFirst the last byte comes at 8000, so the
// interval ends the read at 11000, well before the total of 50000. EmptyAtOnce leaves even queued
// bytes untaken.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortReadTest,
    ::testing::Values(
        SyncReadCase{"AtOnceTakesWhatIsQueued",
                     kAtOnce,
                     {1, 2, 3},
                     {{10, {4}}},
                     8,
                     ReadEnd::AsTimeoutsSay,
                     {1, 2, 3},
                     0},
        SyncReadCase{"AtOnceEmpty", kAtOnce, {}, {{10, {4}}}, 8, ReadEnd::AsTimeoutsSay, {}, 0},
        SyncReadCase{
            "AtOnceNoMoreThanAsked", kAtOnce, {1, 2, 3}, {}, 2, ReadEnd::AsTimeoutsSay, {1, 2}, 0},
        SyncReadCase{
            "TotalAllQueued", kTotal50, {1, 2, 3}, {}, 3, ReadEnd::AsTimeoutsSay, {1, 2, 3}, 0},
        SyncReadCase{"TotalEndsWithTheLastByte",
                     kTotal50,
                     {1},
                     {{2000, {2}}, {7000, {3, 4}}},
                     4,
                     ReadEnd::AsTimeoutsSay,
                     {1, 2, 3, 4},
                     7000},
        SyncReadCase{"TotalLastByteAtTheTimeOut",
                     kTotal50,
                     {},
                     {{50000, {1, 2}}},
                     2,
                     ReadEnd::AsTimeoutsSay,
                     {1, 2},
                     50000},
        SyncReadCase{"TotalShortAtTheTimeOut",
                     kTotal50,
                     {1},
                     {{3000, {2}}, {50001, {3}}},
                     3,
                     ReadEnd::AsTimeoutsSay,
                     {1, 2},
                     50000},
        SyncReadCase{"TotalNothing", kTotal50, {}, {}, 3, ReadEnd::AsTimeoutsSay, {}, 50000},
        SyncReadCase{"TotalMorePerByte",
                     kPerByte10Plus5,
                     {},
                     {{34000, {1, 2, 3}}},
                     3,
                     ReadEnd::AsTimeoutsSay,
                     {1, 2, 3},
                     34000},
        SyncReadCase{"TotalPerByteRunsOut",
                     kPerByte10Plus5,
                     {},
                     {{36000, {1, 2, 3}}},
                     3,
                     ReadEnd::AsTimeoutsSay,
                     {},
                     35000},
        SyncReadCase{
            "FirstBytesQueued", kFirstBytes50, {1}, {{10, {2}}}, 4, ReadEnd::AsTimeoutsSay, {1}, 0},
        SyncReadCase{"FirstBytesArriving",
                     kFirstBytes50,
                     {},
                     {{4000, {1, 2}}, {5000, {3}}},
                     4,
                     ReadEnd::AsTimeoutsSay,
                     {1, 2},
                     4000},
        SyncReadCase{"FirstBytesNone",
                     kFirstBytes50,
                     {},
                     {{50001, {1}}},
                     4,
                     ReadEnd::AsTimeoutsSay,
                     {},
                     50000},
        SyncReadCase{"IntervalAfterTheLastByte",
                     kInterval3,
                     {},
                     {{1000, {1}}, {3000, {2}}, {7000, {3}}},
                     4,
                     ReadEnd::AsTimeoutsSay,
                     {1, 2},
                     6000},
        SyncReadCase{"IntervalOrTotalFirst",
                     kInterval3Total50,
                     {1},
                     {{2000, {2}}, {4000, {3}}, {6000, {4}}, {8000, {5}}},
                     9,
                     ReadEnd::AsTimeoutsSay,
                     {1, 2, 3, 4, 5},
                     11000},
        SyncReadCase{"EarlyEndWithTheFirstBytes",
                     kTotal50,
                     {},
                     {{4000, {1, 2}}, {5000, {3}}},
                     4,
                     ReadEnd::OnFirstBytes,
                     {1, 2},
                     4000},
        SyncReadCase{"EarlyEndWithWhatIsQueued",
                     kTotal50,
                     {1, 2},
                     {{5000, {3}}},
                     4,
                     ReadEnd::OnFirstBytes,
                     {1, 2},
                     0},
        SyncReadCase{"EarlyEndNoByteComes", kTotal50, {}, {}, 4, ReadEnd::OnFirstBytes, {}, 50000},
        SyncReadCase{
            "EmptyAtOnceTakesNothing", kTotal50, {1, 2}, {}, 2, ReadEnd::EmptyAtOnce, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With every time-out 0 only the full count ends a read. The clock jumps to the arrival at 123456,
// so this long wait costs no real time.
TEST_F(PortIoTest, NoTimeoutsSetWaitsForEveryByte) {
    port->QueueAt(start + 123456, {1, 2});
    EXPECT_EQ(Read(2), (std::vector<BYTE>{1, 2}));
    EXPECT_EQ(Elapsed(), 123456);
}

// Two bytes are asked for, one is due and no time-out is set, so a real read would hang. The fake
// reports this at once: the clock stays still and the byte due at 1000 is not taken.
TEST_F(PortIoTest, ReadThatNothingCanEndIsAViolation) {
    port->QueueAt(start + 1000, {1});
    EXPECT_THAT(Read(2), IsEmpty());
    EXPECT_EQ(Elapsed(), 0);
    EXPECT_EQ(fake::Violations().size(), 1u);
    fake::Reset();  // the violation was the point
}

// The port was opened without the overlapped flag, so reads and writes that carry an OVERLAPPED
// must each fail and be reported.
TEST_F(PortIoTest, OverlappedCallOnAPortIsAViolation) {
    OVERLAPPED overlapped = {};
    BYTE byte = 0;
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(file, &byte, 1, &count, &overlapped));
    EXPECT_FALSE(WriteFile(file, &byte, 1, &count, &overlapped));
    EXPECT_EQ(fake::Violations().size(), 2u);
    fake::Reset();
}

// A read on an unplugged port does not fail: it succeeds with no bytes after its usual time. The
// two bytes queued before the unplug are gone. Code that only reads cannot tell this from a silent
// line; ClearCommError and WriteFile do fail.
TEST_F(PortIoTest, DeadHandleReadTakesNothingAndLastsItsTimeOut) {
    port->Queue({1, 2});
    fake::Unplug(port->name);

    SetTimeouts(kAtOnce);
    EXPECT_THAT(Read(2), IsEmpty());
    EXPECT_EQ(Elapsed(), 0);
    SetTimeouts(kTotal50);
    EXPECT_THAT(Read(2), IsEmpty());
    EXPECT_EQ(Elapsed(), 50000);

    DWORD errors = 0;
    COMSTAT status = {};
    EXPECT_FALSE(ClearCommError(file, &errors, &status));
    EXPECT_EQ(GetLastError(), fake::kErrorNotReady);
    // Purging still succeeds on the dead port, so its result says nothing about whether the port
    // is there.
    EXPECT_TRUE(PurgeComm(file, PURGE_RXCLEAR));
    const BYTE byte = 7;
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(file, &byte, 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), fake::kErrorNotReady);
    EXPECT_THAT(port->written, IsEmpty());
}

// The read takes the bytes from 2000 and the port goes at 3000. The read neither ends then nor
// loses those bytes, but lasts until 50000 as it is two bytes short.
TEST_F(PortIoTest, PortDyingUnderAReadKeepsWhatItTookAndLastsItsTimeOut) {
    SetTimeouts(kTotal50);
    port->QueueAt(start + 2000, {1, 2});
    fake::UnplugAt(port->name, start + 3000);
    port->QueueAt(start + 4000, {3, 4});

    EXPECT_EQ(Read(4), (std::vector<BYTE>{1, 2}));

    EXPECT_EQ(Elapsed(), 50000);
    EXPECT_FALSE(port->present);
    // The bytes due at 4000 came after the unplug and must not turn up in a later read.
    EXPECT_THAT(Read(4), IsEmpty());
}

// The read is complete at 2000 and the clock stops there, before the unplug at 3000. The port dies
// only when the clock is moved on by the missing 1000.
TEST_F(PortIoTest, ReadEndingBeforeTheUnplugIsNotTouchedByIt) {
    SetTimeouts(kTotal50);
    port->QueueAt(start + 2000, {1, 2});
    fake::UnplugAt(port->name, start + 3000);

    EXPECT_EQ(Read(2), (std::vector<BYTE>{1, 2}));
    EXPECT_EQ(Elapsed(), 2000);
    EXPECT_TRUE(port->present);
    fake::AdvanceMicros(1000);
    EXPECT_FALSE(port->present);
}

// One write of five bytes: goingOut is how many of them reach the line and are reported as
// written.
struct SyncWriteCase {
    const char* name;
    fake::WriteEnd end;
    COMMTIMEOUTS timeouts;
    std::size_t goingOut;
    std::int64_t returnsAtMicros;
};
void PrintTo(const SyncWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class PortWriteTest : public PortIoTest, public ::testing::WithParamInterface<SyncWriteCase> {};

TEST_P(PortWriteTest, WritesAtOnceOrHeldUpUntilItsTimeOut) {
    const SyncWriteCase& c = GetParam();
    SetTimeouts(c.timeouts);
    port->nextWriteEnds = {c.end};
    std::size_t seenByOnWrite = 0;
    // Keeps the size of what is written at the time of the callback, which shows that the bytes
    // are on the line before it runs.
    port->onWrite = [&](fake::Port& line) { seenByOnWrite = line.written.size(); };
    const std::vector<BYTE> bytes = {1, 2, 3, 4, 5};
    DWORD written = 0xDEAD;

    // A held up write still returns TRUE. Only the count tells the caller that it was cut short.
    EXPECT_TRUE(WriteFile(file, bytes.data(), 5, &written, nullptr));

    EXPECT_EQ(written, c.goingOut);
    EXPECT_EQ(port->written, std::vector<BYTE>(bytes.begin(), bytes.begin() + c.goingOut));
    EXPECT_EQ(seenByOnWrite, c.goingOut);
    EXPECT_EQ(Elapsed(), c.returnsAtMicros);
    // Only the next write was held up.
    EXPECT_TRUE(WriteFile(file, bytes.data(), 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
}

// The write total is multiplier times count plus constant: 5 * 7 + 20 = 55 ms, or 20 ms without a
// multiplier. A held up write lasts exactly that long and puts out 2 of the 5 bytes; a whole one
// takes no time.
INSTANTIATE_TEST_SUITE_P(
    Ends, PortWriteTest,
    ::testing::Values(
        SyncWriteCase{"Whole", fake::WriteEnd::Whole, {0, 0, 0, 7, 20}, 5, 0},
        SyncWriteCase{"HeldUp", fake::WriteEnd::HeldUp, {0, 0, 0, 7, 20}, 2, 55000},
        SyncWriteCase{"HeldUpNoMultiplier", fake::WriteEnd::HeldUp, {0, 0, 0, 0, 20}, 2, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

// No time-outs are set, so nothing would ever end this write; the fake reports it instead of
// hanging.
TEST_F(PortIoTest, HeldUpWriteWithoutTimeOutIsAViolation) {
    port->writeEnd = fake::WriteEnd::HeldUp;
    const BYTE byte = 1;
    DWORD written = 0;
    WriteFile(file, &byte, 1, &written, nullptr);
    EXPECT_EQ(fake::Violations().size(), 1u);
    fake::Reset();
}

// The pause runs inside a read that waits, which lets a test act in the middle of it.
TEST_F(PortIoTest, PauseHoldsAWaitingReadAndClosingUnderItIsAViolation) {
    int pauses = 0;
    fake::PauseNextWait([&] { ++pauses; });
    SetTimeouts(kAtOnce);
    // Returns at once, so it does not use up the pause; that stays set for the next read that
    // waits.
    Read(1);
    EXPECT_EQ(pauses, 0) << "a read that returns at once does not wait";
    SetTimeouts(kTotal50);
    Read(1);
    // Waits as well, but the pause has already been spent on the read before it, hence the count
    // of 1.
    Read(1);
    EXPECT_EQ(pauses, 1);

    fake::PauseNextWait([&] { CloseHandle(file); });
    BYTE byte = 0;
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(file, &byte, 1, &count, nullptr));  // on a closed handle by then
    // Looks for this one message among the violations and leaves open whether the closing brings
    // others with it.
    EXPECT_THAT(fake::Violations(),
                ::testing::Contains("CloseHandle while a read on it is under way"));
    fake::Reset();
}

}  // namespace
