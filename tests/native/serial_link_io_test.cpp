// Writing, counting, dropping and reading on an open serial link over a
// synchronous port handle: the read time-outs each read sets for its
// deadline, one read for a reply that comes whole, reads that end early,
// the deadline to the microsecond on the link's clock, a held-up write, and
// a port that dies before or during a read.
#include <memory>
#include <string>
#include <vector>

#include "fake_platform_test.h"
#include "link/clock.h"
#include "link/serial_link.h"
#include "link/wire_time.h"
#include "ports/link_factory.h"
#include "ports/port_target.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr std::uint32_t kRate = 9600;

class SerialLinkIoTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        port = &fake::AddComPort(3);
        link = CreateSerialLink(fake::ComDeviceName(3).c_str());
        ASSERT_EQ(link->OpenPort(kRate), 1);
        portHandle = fake::CallsTo("CreateFileA")[0].ResultHandle();
        opening = fake::Calls().size();
        timeoutsAtOpening = port->timeoutsSet.size();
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
    // Their names, but the clock's.
    std::vector<std::string> IoNamesSinceOpening() const {
        std::vector<std::string> names;
        for (const fake::Call& call : CallsSinceOpening()) {
            if (call.name.rfind("QueryPerformance", 0) != 0) names.push_back(call.name);
        }
        return names;
    }
    // The read total time-outs set since the opening, in ms; 0 stands for
    // {MAXDWORD, 0, 0}, a read of what is queued. Checks that every setting
    // is one of these two forms and keeps the write time-outs.
    std::vector<DWORD> ReadTimeoutsSinceOpening() const {
        std::vector<DWORD> set;
        for (std::size_t i = timeoutsAtOpening; i < port->timeoutsSet.size(); ++i) {
            const COMMTIMEOUTS& t = port->timeoutsSet[i];
            const DWORD constant = t.ReadTotalTimeoutConstant;
            EXPECT_EQ(t.ReadIntervalTimeout, constant > 0 ? 0u : MAXDWORD);
            EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
            EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
            EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
            set.push_back(constant);
        }
        return set;
    }

    fake::Port* port = nullptr;
    std::unique_ptr<CLink> link;
    HANDLE portHandle = nullptr;
    std::size_t opening = 0;
    std::size_t timeoutsAtOpening = 0;
};

const std::vector<BYTE> kRequest = {0xA5, 0x03, 0x06, 0x21, 0xF3, 0x24};

// ---- SendBytes ---------------------------------------------------------

struct WriteCase {
    const char* what;
    void (*script)(fake::Port&);
    std::size_t bytesOnTheLine;
    std::int64_t returnsAtMicros;
    bool portFails;
    int returned;  // what SendBytes returns
};
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.what;
}

const WriteCase kWriteCases[] = {
    {"Whole", [](fake::Port&) {}, 6, 0, false, 6},
    // Ended by its write time-out, the link's bound for a write (a second
    // until set): given up, with the bytes that went out returned.
    {"HeldUp", [](fake::Port& port) { port.writeEnd = fake::WriteEnd::HeldUp; }, 3, 1000000, false,
     3},
    {"Refused", [](fake::Port&) { fake::FailCall("WriteFile", fake::kEveryCall, 5); }, 0, 0, true,
     6},
    {"PortGone", [](fake::Port& port) { fake::Unplug(port.name); }, 0, 0, true, 6},
};

class SendBytesTest : public SerialLinkIoTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SendBytesTest, WritesTheWholeFrameInOneSynchronousWriteAndReturnsCount) {
    const WriteCase& c = GetParam();
    c.script(*port);
    const std::int64_t start = fake::NowMicros();

    EXPECT_EQ(link->SendBytes(kRequest.data(), static_cast<int>(kRequest.size())), c.returned);

    EXPECT_EQ(fake::NowMicros() - start, c.returnsAtMicros);
    const std::vector<fake::Call> writes = CallsSinceOpening("WriteFile");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].handle, portHandle);
    EXPECT_EQ(writes[0].data, kRequest);
    EXPECT_EQ(port->written,
              std::vector<BYTE>(kRequest.begin(),
                                kRequest.begin() + static_cast<std::ptrdiff_t>(c.bytesOnTheLine)));
    EXPECT_EQ(link->PortFailed(), c.portFails);
    // Neither a write nor its end waits for anything else; one given up has
    // what the driver still holds of it dropped.
    if (c.returned < 6) {
        EXPECT_THAT(IoNamesSinceOpening(), ElementsAre("WriteFile", "PurgeComm"));
        EXPECT_EQ(fake::CallsTo("PurgeComm").back().args[0],
                  static_cast<std::uint64_t>(PURGE_TXABORT | PURGE_TXCLEAR));
    } else {
        EXPECT_THAT(IoNamesSinceOpening(), ElementsAre("WriteFile"));
    }
}

TEST_P(SendBytesTest, RequestLeavesAfterItsWireTimeAndNotBeforeTheWriteEnded) {
    GetParam().script(*port);
    const std::int64_t start = fake::NowMicros();

    link->SendBytes(kRequest.data(), static_cast<int>(kRequest.size()));

    const std::int64_t wire = WireMicros(6, kRate);
    // One given up has left as much as it ever will when the write ends.
    EXPECT_EQ(link->RequestLeftMicros() - start,
              GetParam().returned < 6
                  ? GetParam().returnsAtMicros
                  : std::max(wire, GetParam().portFails ? 0 : GetParam().returnsAtMicros));
}

INSTANTIATE_TEST_SUITE_P(Ends, SendBytesTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.what); });

class SendBytesCountTest : public SerialLinkIoTest, public ::testing::WithParamInterface<int> {};

TEST_P(SendBytesCountTest, NothingToSendWritesNothingAndReturnsZero) {
    EXPECT_EQ(link->SendBytes(kRequest.data(), GetParam()), 0);
    EXPECT_THAT(CallsSinceOpening(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Counts, SendBytesCountTest, ::testing::Values(0, -1, -100));

// ---- BytesWaiting, DiscardInput and ClockMicros ----------------------------

TEST_F(SerialLinkIoTest, BytesWaitingCountsQueuedBytesWithoutTakingAny) {
    port->Queue({1, 2, 3, 4, 5});
    EXPECT_EQ(link->BytesWaiting(), 5);
    EXPECT_EQ(link->BytesWaiting(), 5);
    EXPECT_EQ(port->received.size(), 5u);
    EXPECT_THAT(IoNamesSinceOpening(), ElementsAre("ClearCommError", "ClearCommError"));
}

TEST_F(SerialLinkIoTest, DiscardInputDropsEveryQueuedByteAtOnce) {
    port->Queue(std::vector<BYTE>(500, 0x5A));
    link->DiscardInput();
    EXPECT_THAT(port->received, IsEmpty());
    EXPECT_EQ(port->purged.size(), 500u);
    EXPECT_THAT(IoNamesSinceOpening(), ElementsAre("PurgeComm"));
    EXPECT_THAT(CallsSinceOpening()[0].args,
                ElementsAre(static_cast<std::uint64_t>(PURGE_RXCLEAR)));
}

TEST_F(SerialLinkIoTest, ClockFollowsThePerformanceCounterInMicroseconds) {
    const std::int64_t first = ClockMicros();
    fake::AdvanceMicros(1234567);
    EXPECT_EQ(ClockMicros() - first, 1234567);
}

TEST_F(SerialLinkIoTest, ClosedLinkDoesNothing) {
    link->ClosePort();
    const std::size_t calls = fake::Calls().size();
    port->Queue({1, 2, 3});
    BYTE buffer[3] = {};
    link->DiscardInput();
    EXPECT_EQ(link->ReadBy(buffer, 3, fake::NowMicros() + 1000000), 0);
    EXPECT_EQ(fake::Calls().size(), calls);
    EXPECT_EQ(port->received.size(), 3u);
}

// ---- ReadBy --------------------------------------------------------------

using Arrivals = std::vector<std::pair<std::int64_t, std::vector<BYTE>>>;

struct ReadCase {
    const char* name;
    std::vector<BYTE> queued;  // before the call
    Arrivals arrivals;         // micros after the call starts
    std::vector<fake::ReadEnd> readEnds;
    int count;
    std::int64_t deadlineMicros;  // after the call starts
    int result;
    std::int64_t returnsAtMicros;
    std::size_t leftQueued;              // once every arrival is in
    std::vector<DWORD> readTimeoutsSet;  // see ReadTimeoutsSinceOpening
    std::size_t reads;
};
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadByTest : public SerialLinkIoTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadByTest, WaitsForAllTheBytesOrTheDeadlineInTheReadItself) {
    const ReadCase& c = GetParam();
    const std::int64_t start = fake::NowMicros();
    port->Queue(c.queued);
    std::vector<BYTE> expected = c.queued;
    for (const auto& [at, bytes] : c.arrivals) {
        port->QueueAt(start + at, bytes);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    port->nextReadEnds.assign(c.readEnds.begin(), c.readEnds.end());
    std::vector<BYTE> buffer(16, 0xEE);

    EXPECT_EQ(link->ReadBy(buffer.data(), c.count, start + c.deadlineMicros), c.result);

    EXPECT_EQ(fake::NowMicros() - start, c.returnsAtMicros);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + c.result),
              std::vector<BYTE>(expected.begin(), expected.begin() + c.result));
    EXPECT_THAT(std::vector<BYTE>(buffer.begin() + c.result, buffer.end()), Each(0xEE));
    EXPECT_THAT(ReadTimeoutsSinceOpening(), ElementsAreArray(c.readTimeoutsSet));
    EXPECT_EQ(CallsSinceOpening("ReadFile").size(), c.reads);
    EXPECT_FALSE(link->PortFailed());
    fake::AdvanceMicros(1000000000);
    EXPECT_EQ(port->received.size(), c.leftQueued);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadByTest,
    ::testing::Values(
        ReadCase{"AllQueuedTakenAtOnce", {1, 2, 3, 4, 5}, {}, {}, 5, 10000, 5, 0, 0, {10}, 1},
        ReadCase{"QueuedBeyondCountStays", {1, 2, 3, 4, 5}, {}, {}, 3, 10000, 3, 0, 2, {10}, 1},
        ReadCase{"InPiecesOneReadEndsWithTheLast",
                 {1},
                 {{2000, {2, 3}}, {7000, {4}}, {9000, {5}}},
                 {},
                 4,
                 10000,
                 4,
                 7000,
                 1,
                 {10},
                 1},
        ReadCase{"LastByteAtTheDeadlineCounts",
                 {},
                 {{10000, {1, 2}}},
                 {},
                 2,
                 10000,
                 2,
                 10000,
                 0,
                 {10},
                 1},
        ReadCase{"ShortAtTheDeadline",
                 {},
                 {{2000, {1}}, {10001, {2}}},
                 {},
                 2,
                 10000,
                 1,
                 10000,
                 1,
                 {10},
                 1},
        ReadCase{"NothingByTheDeadline", {}, {{10001, {1}}}, {}, 4, 10000, 0, 10000, 1, {10}, 1},
        // Rounded up to whole milliseconds: never before the deadline.
        ReadCase{"DeadlineBetweenMilliseconds", {}, {}, {}, 8, 2500, 0, 3000, 0, {3}, 1},
        // What the opening set already: no setting at all.
        ReadCase{"DeadlinePassedTakesWhatIsQueued", {1, 2}, {{5, {3}}}, {}, 3, 0, 2, 0, 1, {}, 1},
        ReadCase{"DeadlinePassedNothingQueued", {}, {{1, {1}}}, {}, 8, -5, 0, 0, 1, {}, 1},
        ReadCase{"NoRoom", {1, 2}, {}, {}, 0, 10000, 0, 0, 2, {}, 0},
        // A read that ends early is followed by one for the rest, with the
        // time then left.
        ReadCase{"EarlyEndReadsOnForTheRest",
                 {},
                 {{2000, {1, 2}}, {6000, {3, 4}}},
                 {fake::ReadEnd::OnFirstBytes},
                 4,
                 10000,
                 4,
                 6000,
                 0,
                 {10, 8},
                 2},
        ReadCase{"EarlyEndThenTheDeadline",
                 {},
                 {{2000, {1}}},
                 {fake::ReadEnd::OnFirstBytes},
                 4,
                 10000,
                 1,
                 10000,
                 0,
                 {10, 8},
                 2},
        // The same time left: the setting in force serves again.
        ReadCase{"EmptyEarlyEndReadsOn",
                 {},
                 {{3000, {1, 2}}},
                 {fake::ReadEnd::EmptyAtOnce, fake::ReadEnd::EmptyAtOnce},
                 2,
                 10000,
                 2,
                 3000,
                 0,
                 {10},
                 3},
        // Waited in reads of at most 250 ms, the port looked at between them.
        ReadCase{"DeadlineBeyondOneSlice", {}, {}, {}, 4, 505000, 0, 505000, 0, {250, 5}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// An exchange costs a purge, the write, at most one setting of the read
// time-outs and one read when the reply comes whole; the next with as much
// time left reuses the setting.
TEST_F(SerialLinkIoTest, ExchangeIsOneWriteAtMostOneSettingAndOneRead) {
    const std::vector<BYTE> reply = {0x5A, 0x03, 0x08, 0x21, 0x00, 0x00, 0x86, 0x24};
    port->onWrite = [&reply](fake::Port& line) { line.QueueAt(fake::NowMicros() + 12000, reply); };
    for (int exchange = 0; exchange < 2; ++exchange) {
        SCOPED_TRACE(exchange);
        const std::size_t before = fake::Calls().size();
        std::vector<BYTE> buffer(reply.size());

        link->DiscardInput();
        link->SendBytes(kRequest.data(), static_cast<int>(kRequest.size()));
        const int got = link->ReadBy(buffer.data(), static_cast<int>(buffer.size()),
                                     link->RequestLeftMicros() + 100000);

        EXPECT_EQ(got, 8);
        EXPECT_EQ(buffer, reply);
        std::vector<std::string> names;
        for (std::size_t i = before; i < fake::Calls().size(); ++i) {
            const std::string& name = fake::Calls()[i].name;
            if (name.rfind("QueryPerformance", 0) != 0) names.push_back(name);
        }
        if (exchange == 0) {
            EXPECT_THAT(names,
                        ElementsAre("PurgeComm", "WriteFile", "SetCommTimeouts", "ReadFile"));
        } else {
            EXPECT_THAT(names, ElementsAre("PurgeComm", "WriteFile", "ReadFile"));
        }
    }
    // 6.25 ms of request on the line and 100 ms: 107 ms, rounded up.
    EXPECT_THAT(ReadTimeoutsSinceOpening(), ElementsAre(107u));
}

// The reads of an exchange as the device makes them: the whole reply by
// the first byte's deadline, then the rest by one step more. At 10000 baud
// an 8-byte request is 8 ms on the line, so a 1000 ms time-out is 1008 ms
// of reads, in slices of at most 250 ms (under Wine a read on a line that
// has died spins until its time-out, so the port is looked at between
// them); each read asks for what is still missing, and the device's read
// of the rest gets the 10 ms step.
struct ExchangeReadsCase {
    const char* name;
    std::vector<fake::ReadEnd> readEnds;
    Arrivals reply;  // micros after the request has left the line
    int firstBytes;  // what the first ReadBy takes
    std::vector<DWORD> readTimeoutsSet;
    std::vector<DWORD> readCounts;
};
void PrintTo(const ExchangeReadsCase& c, std::ostream* os) {
    *os << c.name;
}

class ExchangeReadsTest : public SerialLinkIoTest,
                          public ::testing::WithParamInterface<ExchangeReadsCase> {};

TEST_P(ExchangeReadsTest, EachDeadlineIsWaitedInReadsOfAtMostOneSlice) {
    const ExchangeReadsCase& c = GetParam();
    constexpr std::uint32_t kMsPerByteRate = 10000;
    const std::vector<BYTE> request = {0xA5, 0x01, 0x08, 0x11, 0x00, 0x00, 0xD9, 0x24};
    link->ClosePort();
    ASSERT_EQ(link->OpenPort(kMsPerByteRate), 1);
    opening = fake::Calls().size();
    timeoutsAtOpening = port->timeoutsSet.size();
    port->nextReadEnds.assign(c.readEnds.begin(), c.readEnds.end());
    const Arrivals reply = c.reply;
    port->onWrite = [reply](fake::Port& line) {
        for (const auto& [at, bytes] : reply) line.QueueAt(fake::NowMicros() + 8000 + at, bytes);
    };

    link->DiscardInput();
    link->SendBytes(request.data(), static_cast<int>(request.size()));
    const std::int64_t left = link->RequestLeftMicros();
    std::vector<BYTE> buffer(6);
    const int first = link->ReadBy(buffer.data(), 6, left + 1000000);
    EXPECT_EQ(first, c.firstBytes);
    if (first > 0 && first < 6) link->ReadBy(buffer.data() + first, 6 - first, left + 1010000);

    EXPECT_THAT(ReadTimeoutsSinceOpening(), ElementsAreArray(c.readTimeoutsSet));
    std::vector<DWORD> counts;
    for (const fake::Call& read : CallsSinceOpening("ReadFile"))
        counts.push_back(static_cast<DWORD>(read.args[0]));
    EXPECT_THAT(counts, ElementsAreArray(c.readCounts));
    // The request in one write, before any read; the waits are the reads'
    // own: nothing sleeps.
    const std::vector<std::string> names = IoNamesSinceOpening();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "PurgeComm");
    EXPECT_EQ(names[1], "WriteFile");
    EXPECT_EQ(fake::CountCalls("WriteFile"), 1);
    EXPECT_EQ(fake::CountCalls("Sleep"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ExchangeReadsTest,
    ::testing::Values(
        ExchangeReadsCase{"Silent", {}, {}, 0, {250, 8}, {6, 6, 6, 6, 6}},
        ExchangeReadsCase{"InTwoPieces",
                          {},
                          {{100000, {0x5A, 0x00, 0x06}}, {400000, {0x00, 0x84, 0x24}}},
                          6,
                          {250},
                          {6, 3}},
        ExchangeReadsCase{"FirstHalfEarlyRestInTheLastStep",
                          {fake::ReadEnd::OnFirstBytes},
                          {{400000, {0x5A, 0x00, 0x06}}, {1005000, {0x00, 0x84, 0x24}}},
                          3,
                          {250, 8, 10},
                          {6, 6, 3, 3, 3, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A port that fails -----------------------------------------------------

struct DeathCase {
    const char* name;
    // Kills the line, for a read that starts at `start`.
    void (*kill)(fake::Port& port, std::int64_t start);
    int result;
    std::size_t reads;  // before the failure is known
};
void PrintTo(const DeathCase& c, std::ostream* os) {
    *os << c.name;
}

const DeathCase kDeathCases[] = {
    // Under Wine a pty whose far end closes: the read lasts its time-out
    // and keeps what it took; only counting the queue then fails.
    {"DiesDuringTheRead",
     [](fake::Port& port, std::int64_t start) {
         port.QueueAt(start + 2000, {0x5A});
         fake::UnplugAt(port.name, start + 3000);
     },
     1, 1},
    // On Windows an unplugged adapter: the read may end at once, empty.
    {"ReadEndsEmptyAtOnce",
     [](fake::Port& port, std::int64_t) {
         port.nextReadEnds = {fake::ReadEnd::EmptyAtOnce};
         fake::FailCall("ClearCommError", fake::kEveryCall, fake::kErrorNotReady);
     },
     0, 1},
    {"ReadRefused",
     [](fake::Port&, std::int64_t) { fake::FailCall("ReadFile", fake::kEveryCall, 22); }, 0, 1},
    {"TimeoutsRefused",
     [](fake::Port&, std::int64_t) { fake::FailCall("SetCommTimeouts", fake::kEveryCall, 22); }, 0,
     0},
};

class DeadPortReadTest : public SerialLinkIoTest,
                         public ::testing::WithParamInterface<DeathCase> {};

TEST_P(DeadPortReadTest, KeepsWhatItTookAndSleepsOutTheDeadlineWithoutReadingAgain) {
    const DeathCase& c = GetParam();
    const std::int64_t start = fake::NowMicros();
    c.kill(*port, start);
    BYTE buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};

    EXPECT_EQ(link->ReadBy(buffer, 4, start + 10000), c.result);

    EXPECT_EQ(fake::NowMicros() - start, 10000);
    EXPECT_TRUE(link->PortFailed());
    EXPECT_EQ(CallsSinceOpening("ReadFile").size(), c.reads);
    if (c.result > 0) {
        EXPECT_EQ(buffer[0], 0x5A);
    }

    // From now on nothing is read: each call sleeps until its deadline.
    const std::size_t before = fake::Calls().size();
    const std::int64_t again = fake::NowMicros();
    EXPECT_EQ(link->ReadBy(buffer, 4, again + 25500), 0);
    EXPECT_EQ(fake::NowMicros() - again, 26000);
    for (std::size_t i = before; i < fake::Calls().size(); ++i) {
        const std::string& name = fake::Calls()[i].name;
        EXPECT_TRUE(name == "Sleep" || name.rfind("QueryPerformance", 0) == 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, DeadPortReadTest, ::testing::ValuesIn(kDeathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line that dies before the first byte of a long wait: under Wine the
// read under way spins a CPU until its own time-out, so no read is given
// more than one slice; the port is then found gone and the rest of the
// time is slept.
TEST_F(SerialLinkIoTest, ALineDyingInALongWaitCostsAtMostOneSliceOfReading) {
    const std::int64_t start = fake::NowMicros();
    fake::UnplugAt(port->name, start + 1000);
    BYTE buffer[8] = {};

    EXPECT_EQ(link->ReadBy(buffer, 8, start + 5000000), 0);

    EXPECT_EQ(fake::NowMicros() - start, 5000000);
    EXPECT_TRUE(link->PortFailed());
    const std::vector<fake::Call> reads = CallsSinceOpening("ReadFile");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_LE(reads[0].atMicros - start, 250000) << "a read spun for the whole wait";
    EXPECT_GE(CallsSinceOpening("Sleep").size(), 1u);
}

// A line already dead fails the write; the read that follows does not wait
// on it (under Wine such a read spins the CPU until its time-out).
TEST_F(SerialLinkIoTest, PortDeadBeforeTheWriteIsNeverReadFrom) {
    fake::Unplug(port->name);
    const std::int64_t start = fake::NowMicros();
    BYTE buffer[8] = {};

    link->SendBytes(kRequest.data(), static_cast<int>(kRequest.size()));
    EXPECT_EQ(link->ReadBy(buffer, 8, start + 50000), 0);

    EXPECT_EQ(fake::NowMicros() - start, 50000);
    EXPECT_THAT(CallsSinceOpening("ReadFile"), IsEmpty());
    EXPECT_GE(CallsSinceOpening("Sleep").size(), 1u);
}

// Silence, a short reply or an early end are no failure of the port.
TEST_F(SerialLinkIoTest, HealthyLineIsCheckedButNotMarkedFailed) {
    const std::int64_t start = fake::NowMicros();
    BYTE buffer[4] = {};
    EXPECT_EQ(link->ReadBy(buffer, 4, start + 10000), 0);
    port->Queue({1});
    port->nextReadEnds = {fake::ReadEnd::EmptyAtOnce};
    EXPECT_EQ(link->ReadBy(buffer, 4, fake::NowMicros() + 10000), 1);

    EXPECT_FALSE(link->PortFailed());
    EXPECT_THAT(CallsSinceOpening("Sleep"), IsEmpty());
}

}  // namespace
