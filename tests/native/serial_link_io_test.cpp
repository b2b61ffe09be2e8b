// Writing, counting, dropping and reading on an open serial link, waiting
// for a first byte up to a deadline on the link's clock, and the ending of
// an operation still under way when its wait runs out.
#include <memory>
#include <string>
#include <vector>

#include "fake_platform_test.h"
#include "serial/serial_link.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

class SerialLinkIoTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        port = &fake::AddComPort(3);
        link = std::make_unique<CSerialLink>();
        ASSERT_EQ(link->OpenPort(3, 9600), 1);
        portHandle = fake::CallsTo("CreateFileA")[0].ResultHandle();
        readEvent = fake::CallsTo("CreateEventA")[0].ResultHandle();
        writeEvent = fake::CallsTo("CreateEventA")[1].ResultHandle();
        opening = fake::Calls().size();
    }
    void TearDown() override {
        link.reset();
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        FakePlatformTest::TearDown();
    }

    // The calls made since the link was opened.
    std::vector<fake::Call> CallsSinceOpening(const std::string& function = "") const {
        std::vector<fake::Call> calls;
        for (std::size_t i = opening; i < fake::Calls().size(); ++i) {
            if (function.empty() || fake::Calls()[i].name == function) {
                calls.push_back(fake::Calls()[i]);
            }
        }
        return calls;
    }
    std::vector<std::string> NamesSinceOpening() const {
        std::vector<std::string> names;
        for (const fake::Call& call : CallsSinceOpening()) names.push_back(call.name);
        return names;
    }
    // The calls since the opening but the clock's.
    std::vector<fake::Call> IoCallsSinceOpening() const {
        std::vector<fake::Call> calls;
        for (const fake::Call& call : CallsSinceOpening()) {
            if (call.name.rfind("QueryPerformance", 0) != 0) calls.push_back(call);
        }
        return calls;
    }

    fake::Port* port = nullptr;
    std::unique_ptr<CSerialLink> link;
    HANDLE portHandle = nullptr;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    std::size_t opening = 0;
};

const std::vector<BYTE> kRequest = {0xA5, 0x03, 0x06, 0x21, 0xF3, 0x24};

// ---- SendBytes ---------------------------------------------------------

struct WriteCase {
    const char* what;
    void (*script)(fake::Port&);
    bool bytesReachLine;
    bool waits;
    bool cancels;
};
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.what;
}

const WriteCase kWriteCases[] = {
    {"CompleteAtOnce", [](fake::Port&) {}, true, false, false},
    {"FailWithAccessDenied", [](fake::Port&) { fake::FailCall("WriteFile", fake::kEveryCall, 5); },
     false, false, false},
    {"CompleteLater", [](fake::Port& port) { port.writeCompletion = fake::Completion::Later; },
     true, true, false},
    {"NeverComplete", [](fake::Port& port) { port.writeCompletion = fake::Completion::Never; },
     false, true, true},
};

class SendBytesTest : public SerialLinkIoTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SendBytesTest, WritesTheWholeFrameInOneWriteAndReturnsCount) {
    GetParam().script(*port);

    EXPECT_EQ(link->SendBytes(kRequest.data(), static_cast<int>(kRequest.size())), 6);

    const std::vector<fake::Call> writes = CallsSinceOpening("WriteFile");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].handle, portHandle);
    EXPECT_EQ(writes[0].args[0], kRequest.size());
    EXPECT_EQ(writes[0].data, kRequest);
    if (GetParam().bytesReachLine) {
        EXPECT_EQ(port->written, kRequest);
    } else {
        EXPECT_THAT(port->written, IsEmpty());
    }
    EXPECT_EQ(fake::OperationsInFlight(), 0);
}

TEST_P(SendBytesTest, WaitsUpToOneSecondPerByteOnlyForAWriteUnderWay) {
    GetParam().script(*port);

    link->SendBytes(kRequest.data(), static_cast<int>(kRequest.size()));

    const std::vector<fake::Call> waits = CallsSinceOpening("WaitForSingleObject");
    ASSERT_EQ(waits.size(), GetParam().waits ? 1u : 0u);
    for (const fake::Call& wait : waits) {
        EXPECT_EQ(wait.handle, writeEvent);
        EXPECT_THAT(wait.args, ElementsAre(6000u));
    }
    EXPECT_EQ(CallsSinceOpening("CancelIoEx").size(), GetParam().cancels ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Completions, SendBytesTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.what); });

class SendBytesCountTest : public SerialLinkIoTest, public ::testing::WithParamInterface<int> {};

TEST_P(SendBytesCountTest, NothingToSendWritesNothingAndReturnsZero) {
    EXPECT_EQ(link->SendBytes(kRequest.data(), GetParam()), 0);
    EXPECT_THAT(CallsSinceOpening(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Counts, SendBytesCountTest, ::testing::Values(0, -1, -100));

// ---- BytesWaiting and ReadBytes ----------------------------------------

TEST_F(SerialLinkIoTest, BytesWaitingCountsQueuedBytesWithoutTakingAny) {
    port->Queue({1, 2, 3, 4, 5});
    EXPECT_EQ(link->BytesWaiting(), 5);
    EXPECT_EQ(link->BytesWaiting(), 5);
    EXPECT_EQ(port->received.size(), 5u);
    EXPECT_THAT(NamesSinceOpening(), ElementsAre("ClearCommError", "ClearCommError"));
}

struct ReadCase {
    int queued;
    int maxCount;
    int expectedResult;
    int expectedRequest;  // bytes asked of ReadFile; 0: no read started
};
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.queued << " queued, at most " << c.maxCount;
}

class ReadBytesTest : public SerialLinkIoTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadBytesTest, ReadsNoMoreThanIsQueuedNorThanAskedFor) {
    const ReadCase& c = GetParam();
    std::vector<BYTE> queued;
    for (int i = 0; i < c.queued; ++i) queued.push_back(static_cast<BYTE>(0x10 + i));
    port->Queue(queued);
    std::vector<BYTE> buffer(16, 0xEE);

    EXPECT_EQ(link->ReadBytes(buffer.data(), c.maxCount), c.expectedResult);

    const std::vector<fake::Call> reads = CallsSinceOpening("ReadFile");
    if (c.expectedRequest == 0) {
        EXPECT_THAT(reads, IsEmpty());
    } else {
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].args[0], static_cast<std::uint64_t>(c.expectedRequest));
    }
    const std::vector<BYTE> delivered(queued.begin(), queued.begin() + c.expectedResult);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + c.expectedResult), delivered);
    EXPECT_THAT(std::vector<BYTE>(buffer.begin() + c.expectedResult, buffer.end()), Each(0xEE));
    EXPECT_EQ(port->received.size(), static_cast<std::size_t>(c.queued - c.expectedResult));
}

INSTANTIATE_TEST_SUITE_P(QueuedAndAsked, ReadBytesTest,
                         ::testing::Values(ReadCase{5, 3, 3, 3}, ReadCase{3, 8, 3, 3},
                                           ReadCase{4, 4, 4, 4}, ReadCase{0, 8, 0, 0},
                                           ReadCase{4, 0, 0, 0}, ReadCase{4, -1, 0, 0}));

TEST_F(SerialLinkIoTest, ReadUnderWayIsAwaitedAndItsCountReturned) {
    port->readCompletion = fake::Completion::Later;
    port->Queue({7, 8, 9});
    BYTE buffer[3] = {};

    EXPECT_EQ(link->ReadBytes(buffer, 3), 3);

    EXPECT_THAT(buffer, ElementsAre(7, 8, 9));
    EXPECT_THAT(fake::CallsTo("WaitForSingleObject").at(0).args, ElementsAre(2000u));
    EXPECT_EQ(fake::CallsTo("WaitForSingleObject").at(0).handle, readEvent);
    const std::vector<fake::Call> results = CallsSinceOpening("GetOverlappedResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].args[2], 0u);  // asked not to wait: the event said it is done
    EXPECT_THAT(CallsSinceOpening("CancelIoEx"), IsEmpty());
}

TEST_F(SerialLinkIoTest, FailedReadReturnsZero) {
    fake::FailCall("ReadFile", fake::kEveryCall, 5);
    port->Queue({1, 2});
    BYTE buffer[2] = {};
    EXPECT_EQ(link->ReadBytes(buffer, 2), 0);
    EXPECT_THAT(CallsSinceOpening("WaitForSingleObject"), IsEmpty());
}

// ---- Operations still under way when their wait ends -------------------

TEST_F(SerialLinkIoTest, WriteStillUnderWayAfterItsWaitIsCancelledAndAwaited) {
    port->nextWriteCompletions = {fake::Completion::Never};
    const BYTE bytes[] = {0xA5, 0x24};

    EXPECT_EQ(link->SendBytes(bytes, 2), 2);

    const std::vector<fake::Call> calls = IoCallsSinceOpening();
    std::vector<std::string> names;
    for (const fake::Call& call : calls) names.push_back(call.name);
    EXPECT_THAT(names, ElementsAre("WriteFile", "GetLastError", "WaitForSingleObject", "CancelIoEx",
                                   "GetOverlappedResult"));
    const std::uint64_t writeBlock = calls[0].args[2];
    EXPECT_THAT(calls[2].args, ElementsAre(2000u));
    EXPECT_EQ(calls[3].handle, portHandle);
    EXPECT_THAT(calls[3].args, ElementsAre(writeBlock));  // cancels that write, no other
    EXPECT_EQ(calls[4].args[0], writeBlock);
    EXPECT_EQ(calls[4].args[2], 1u);  // waits for the cancelled write to end
    EXPECT_THAT(port->written, IsEmpty());
    EXPECT_EQ(fake::OperationsInFlight(), 0);

    // The next frame goes out at once.
    EXPECT_EQ(link->SendBytes(bytes, 2), 2);
    EXPECT_THAT(port->written, ElementsAre(0xA5, 0x24));
}

TEST_F(SerialLinkIoTest, ReadStillUnderWayAfterItsWaitIsCancelledAndAwaited) {
    port->nextReadCompletions = {fake::Completion::Never};
    port->Queue({1, 2, 3, 4});
    BYTE buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};

    EXPECT_EQ(link->ReadBytes(buffer, 4), 0);

    const std::vector<fake::Call> calls = CallsSinceOpening();
    EXPECT_THAT(NamesSinceOpening(),
                ElementsAre("ClearCommError", "ReadFile", "GetLastError", "WaitForSingleObject",
                            "CancelIoEx", "GetOverlappedResult"));
    const std::uint64_t readBlock = calls[1].args[3];
    EXPECT_THAT(calls[3].args, ElementsAre(2000u));
    EXPECT_THAT(calls[4].args, ElementsAre(readBlock));
    EXPECT_EQ(calls[5].args[0], readBlock);
    EXPECT_EQ(calls[5].args[2], 1u);
    EXPECT_EQ(fake::OperationsInFlight(), 0);
    EXPECT_THAT(buffer, Each(0xEE));  // nothing lands in the caller's buffer

    // The bytes are still queued, and the next read takes them at once.
    EXPECT_EQ(link->ReadBytes(buffer, 4), 4);
    EXPECT_THAT(buffer, ElementsAre(1, 2, 3, 4));
}

// The wait timed out but the operation ended before it could be cancelled:
// what it transferred counts.
TEST_F(SerialLinkIoTest, ReadEndingAsItsWaitTimesOutDeliversItsBytes) {
    port->nextReadCompletions = {fake::Completion::RightAfterWaitTimesOut};
    port->Queue({5, 6, 7});
    BYTE buffer[3] = {};

    EXPECT_EQ(link->ReadBytes(buffer, 3), 3);

    EXPECT_THAT(buffer, ElementsAre(5, 6, 7));
    EXPECT_THAT(port->received, IsEmpty());
    EXPECT_EQ(fake::OperationsInFlight(), 0);
}

TEST_F(SerialLinkIoTest, WriteEndingAsItsWaitTimesOutIsNotRepeated) {
    port->nextWriteCompletions = {fake::Completion::RightAfterWaitTimesOut};
    const BYTE bytes[] = {0x11, 0x22};

    EXPECT_EQ(link->SendBytes(bytes, 2), 2);

    EXPECT_THAT(port->written, ElementsAre(0x11, 0x22));
    EXPECT_EQ(CallsSinceOpening("WriteFile").size(), 1u);
    EXPECT_EQ(fake::OperationsInFlight(), 0);
}

TEST_F(SerialLinkIoTest, ClosingAfterCancelledOperationsLeavesNothingUnderWay) {
    port->writeCompletion = fake::Completion::Never;
    port->readCompletion = fake::Completion::Never;
    port->Queue({1});
    BYTE byte = 0x42;
    link->SendBytes(&byte, 1);
    link->ReadBytes(&byte, 1);

    EXPECT_EQ(link->ClosePort(), 1);
    EXPECT_EQ(fake::OperationsInFlight(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// ---- DiscardInput and ClockMicros -----------------------------------------

TEST_F(SerialLinkIoTest, DiscardInputDropsEveryQueuedByteAtOnce) {
    port->Queue(std::vector<BYTE>(500, 0x5A));
    link->DiscardInput();
    EXPECT_THAT(port->received, IsEmpty());
    EXPECT_EQ(port->purged.size(), 500u);
    EXPECT_THAT(NamesSinceOpening(), ElementsAre("PurgeComm"));
    EXPECT_THAT(CallsSinceOpening()[0].args,
                ElementsAre(static_cast<std::uint64_t>(PURGE_RXCLEAR)));
}

TEST_F(SerialLinkIoTest, ClockFollowsThePerformanceCounterInMicroseconds) {
    const std::int64_t first = link->ClockMicros();
    fake::AdvanceMicros(1234567);
    EXPECT_EQ(link->ClockMicros() - first, 1234567);
}

TEST_F(SerialLinkIoTest, ClosedLinkDoesNothing) {
    link->ClosePort();
    const std::size_t calls = fake::Calls().size();
    port->Queue({1, 2, 3});
    BYTE buffer[3] = {};
    link->DiscardInput();
    EXPECT_EQ(link->ReadBytesBy(buffer, 3, fake::NowMicros() + 1000000), 0);
    EXPECT_EQ(fake::Calls().size(), calls);
    EXPECT_EQ(port->received.size(), 3u);
}

// ---- ReadBytesBy -------------------------------------------------------

struct ArrivalCase {
    const char* name;
    std::vector<BYTE> queued;  // before the call
    // Bytes arriving at a time after the call starts, in microseconds.
    std::vector<std::pair<std::int64_t, std::vector<BYTE>>> arrivals;
    int maxCount;
    std::int64_t deadlineMicros;  // after the call starts
    int result;
    std::int64_t returnsAtMicros;
    std::size_t leftQueued;  // once every arrival is in
};
void PrintTo(const ArrivalCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadBytesByTest : public SerialLinkIoTest,
                        public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ReadBytesByTest, TakesQueuedBytesAtOnceOrWaitsForTheFirst) {
    const ArrivalCase& c = GetParam();
    const std::int64_t start = fake::NowMicros();
    port->Queue(c.queued);
    std::vector<BYTE> expected = c.queued;
    for (const auto& [at, bytes] : c.arrivals) {
        port->QueueAt(start + at, bytes);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    std::vector<BYTE> buffer(16, 0xEE);

    EXPECT_EQ(link->ReadBytesBy(buffer.data(), c.maxCount, start + c.deadlineMicros), c.result);

    EXPECT_EQ(fake::NowMicros() - start, c.returnsAtMicros);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + c.result),
              std::vector<BYTE>(expected.begin(), expected.begin() + c.result));
    EXPECT_THAT(std::vector<BYTE>(buffer.begin() + c.result, buffer.end()), Each(0xEE));
    EXPECT_EQ(fake::OperationsInFlight(), 0);
    fake::AdvanceMicros(1000000000);
    EXPECT_EQ(port->received.size(), c.leftQueued);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBytesByTest,
    ::testing::Values(
        ArrivalCase{"QueuedTakenAtOnce", {1, 2, 3, 4, 5}, {}, 8, 10000, 5, 0, 0},
        ArrivalCase{"QueuedBeyondMaxCountStays", {1, 2, 3, 4, 5}, {}, 3, 10000, 3, 0, 2},
        ArrivalCase{"QueuedTakenEvenPastTheDeadline", {1, 2}, {}, 8, -5, 2, 0, 0},
        ArrivalCase{"FirstByteWakesTheWait", {}, {{2500, {1}}}, 8, 10000, 1, 2500, 0},
        ArrivalCase{
            "FirstByteAndTheRestQueuedWithIt", {}, {{2500, {1, 2, 3, 4}}}, 8, 10000, 4, 2500, 0},
        ArrivalCase{
            "FirstByteAndNoMoreThanMaxCount", {}, {{2500, {1, 2, 3, 4}}}, 2, 10000, 2, 2500, 2},
        ArrivalCase{"OneByteAtMost", {}, {{2500, {1, 2}}}, 1, 10000, 1, 2500, 1},
        ArrivalCase{"ByteAtTheDeadlineCounts", {}, {{10000, {1}}}, 8, 10000, 1, 10000, 0},
        ArrivalCase{"ByteAfterTheDeadlineStays", {}, {{10001, {1}}}, 8, 10000, 0, 10000, 1},
        ArrivalCase{"DeadlinePassedNothingQueued", {}, {{1, {1}}}, 8, 0, 0, 0, 1},
        ArrivalCase{"DeadlineBetweenMilliseconds", {}, {}, 8, 2500, 0, 3000, 0},
        ArrivalCase{"NoRoom", {1, 2}, {}, 0, 10000, 0, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- ReadAllBy ---------------------------------------------------------

class ReadAllByTest : public SerialLinkIoTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ReadAllByTest, WaitsForEveryByteOrTheDeadline) {
    const ArrivalCase& c = GetParam();
    const std::int64_t start = fake::NowMicros();
    port->Queue(c.queued);
    for (const auto& [at, bytes] : c.arrivals) port->QueueAt(start + at, bytes);
    std::vector<BYTE> buffer(16, 0xEE);

    EXPECT_EQ(link->ReadAllBy(buffer.data(), c.maxCount, start + c.deadlineMicros), c.result);

    EXPECT_EQ(fake::NowMicros() - start, c.returnsAtMicros);
    EXPECT_LE(CallsSinceOpening("ReadFile").size(), 1u);  // one read, one wake
    EXPECT_EQ(fake::OperationsInFlight(), 0);
    fake::AdvanceMicros(1000000000);
    EXPECT_EQ(port->received.size(), c.leftQueued);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAllByTest,
    ::testing::Values(
        ArrivalCase{"AllQueuedTakenAtOnce", {1, 2, 3, 4, 5}, {}, 4, 10000, 4, 0, 1},
        ArrivalCase{"InPiecesReturnsWithTheLast",
                    {1},
                    {{2000, {2, 3}}, {7000, {4}}, {9000, {5}}},
                    4,
                    10000,
                    4,
                    7000,
                    1},
        ArrivalCase{"LastByteAtTheDeadlineCounts", {1}, {{10000, {2}}}, 2, 10000, 2, 10000, 0},
        // The fake's cancelled read takes nothing; under Wine it may take
        // bytes and report none, which is why a short result only fails.
        ArrivalCase{"ShortAtTheDeadline", {1}, {{10001, {2}}}, 2, 10000, 0, 10000, 2},
        ArrivalCase{"DeadlinePassedTakesWhatIsQueued", {1, 2}, {{5, {3}}}, 3, 0, 2, 0, 1},
        ArrivalCase{"NothingAsked", {1}, {}, 0, 10000, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialLinkIoTest, WaitingReadIsCancelledAndAwaitedAtTheDeadline) {
    BYTE buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const std::int64_t start = fake::NowMicros();

    EXPECT_EQ(link->ReadBytesBy(buffer, 4, start + 50000), 0);

    EXPECT_THAT(
        NamesSinceOpening(),
        ElementsAre("ClearCommError", "QueryPerformanceFrequency", "QueryPerformanceCounter",
                    "ReadFile", "GetLastError", "QueryPerformanceFrequency",
                    "QueryPerformanceCounter", "WaitForSingleObject", "QueryPerformanceFrequency",
                    "QueryPerformanceCounter", "CancelIoEx", "GetOverlappedResult"));
    const std::vector<fake::Call> reads = CallsSinceOpening("ReadFile");
    EXPECT_EQ(reads[0].args[0], 1u);
    EXPECT_EQ(CallsSinceOpening("WaitForSingleObject")[0].handle, readEvent);
    EXPECT_EQ(CallsSinceOpening("GetOverlappedResult")[0].args[2], 1u);
    EXPECT_EQ(fake::OperationsInFlight(), 0);
    EXPECT_THAT(buffer, Each(0xEE));
    EXPECT_EQ(port->timeoutsSet.size(), 1u);  // set once, at opening
}

TEST_F(SerialLinkIoTest, ByteDeliveredAsTheWaitTimesOutIsCounted) {
    port->nextReadCompletions = {fake::Completion::RightAfterWaitTimesOut};
    const std::int64_t start = fake::NowMicros();
    port->QueueAt(start + 4000, {0x5A, 0x01});
    BYTE buffer[4] = {};

    EXPECT_EQ(link->ReadBytesBy(buffer, 4, start + 10000), 2);

    EXPECT_THAT(buffer, ElementsAre(0x5A, 0x01, 0, 0));
    EXPECT_EQ(fake::OperationsInFlight(), 0);
}

TEST_F(SerialLinkIoTest, FailingWaitEndsTheReadAtOnce) {
    fake::FailCall("WaitForSingleObject");
    const std::int64_t start = fake::NowMicros();
    BYTE buffer[4] = {};

    EXPECT_EQ(link->ReadBytesBy(buffer, 4, start + 10000), 0);

    EXPECT_EQ(fake::CountCalls("CancelIoEx"), 1);
    EXPECT_EQ(fake::OperationsInFlight(), 0);
}

}  // namespace
