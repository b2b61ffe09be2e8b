// Opening and closing a serial link: what is passed to the platform, and
// that every failed opening releases the port again.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform_test.h"
#include "link/serial_link.h"
#include "ports/link_factory.h"
#include "ports/port_target.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

// A DCB has no equality operator, so two are compared as raw bytes, which takes in the bit-fields
// and the reserved members that no single check names.
std::vector<BYTE> BytesOf(const DCB& dcb) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&dcb);
    return std::vector<BYTE>(bytes, bytes + sizeof dcb);
}

class SerialLinkOpenTest : public FakePlatformTest {
protected:
    // The link is created but left closed, so each test's first OpenPort is the first platform
    // call it makes.
    void SetUp() override {
        FakePlatformTest::SetUp();
        port = &fake::AddComPort(3);
        link = CreateSerialLink(fake::ComDeviceName(3).c_str());
    }
    void TearDown() override {
        // Tests may end with the link still open. Destroying it must close the port, and it must
        // come before the count, or the check below would report a leaked handle.
        link.reset();
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        FakePlatformTest::TearDown();
    }

    // Stays null in the failure tests whose case has no port, so a test body there must not use
    // it.
    fake::Port* port = nullptr;
    std::unique_ptr<CLink> link;
};

struct DeviceNameCase {
    int portNumber;
    const char* deviceName;
};
// GoogleTest finds this by argument-dependent lookup and prints the number in failure messages
// instead of the struct's bytes.
void PrintTo(const DeviceNameCase& c, std::ostream* os) {
    *os << c.portNumber;
}

class SerialLinkDeviceNameTest : public SerialLinkOpenTest,
                                 public ::testing::WithParamInterface<DeviceNameCase> {};

TEST_P(SerialLinkDeviceNameTest, OpensTheDeviceNamespaceNameExclusivelyForSynchronousIo) {
    fake::AddPort(GetParam().deviceName);
    // Replaces the fixture's link, which was never opened. This one is made from a port number, so
    // the case checks how the number turns into a name.
    link = CreateLink(FindPortTarget(GetParam().portNumber));
    ASSERT_EQ(link->OpenPort(9600), 1);

    const std::vector<fake::Call> opens = fake::CallsTo("CreateFileA");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].text, GetParam().deviceName);
    // The order is that of CreateFileA's parameters after the name. The flags hold no
    // FILE_FLAG_OVERLAPPED, which is what makes reads and writes on the handle synchronous.
    EXPECT_THAT(opens[0].args,
                ElementsAre(GENERIC_READ | GENERIC_WRITE, 0u /* share mode: exclusive */,
                            0u /* no security attributes */, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            0u /* no template */));
}

INSTANTIATE_TEST_SUITE_P(PortNumbers, SerialLinkDeviceNameTest,
                         ::testing::Values(DeviceNameCase{3, "\\\\.\\COM3"},
                                           DeviceNameCase{12, "\\\\.\\COM12"},
                                           DeviceNameCase{100, "\\\\.\\COM100"},
                                           DeviceNameCase{0, "\\\\.\\COM0"},
                                           DeviceNameCase{-1, "\\\\.\\COM-1"}));

TEST_F(SerialLinkOpenTest, ConfiguresTimeoutsAndQueuesInOrder) {
    ASSERT_EQ(link->OpenPort(9600), 1);

    // ElementsAre matches the whole list, so an extra platform call in a successful opening fails
    // here as well as a changed order.
    EXPECT_THAT(fake::CallNames(), ElementsAre("CreateFileA", "SetCommTimeouts", "GetCommState",
                                               "SetCommState", "SetupComm"));
    const HANDLE portHandle = fake::CallsTo("CreateFileA")[0].ResultHandle();
    for (const fake::Call& call : fake::Calls()) {
        if (call.name != "CreateFileA") {
            EXPECT_EQ(call.handle, portHandle) << call.name;
        }
    }

    ASSERT_EQ(port->timeoutsSet.size(), 1u);
    const COMMTIMEOUTS& timeouts = port->timeoutsSet[0];
    // Reads return at once with what is queued until one sets its
    // deadline.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    // Win32 gives MAXDWORD the meaning of an immediate return only while both read totals are
    // zero, so the three values belong together.
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    // A write's whole time, not a time per byte: its bound, one second
    // until the device sets the call's budget.
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    // Windows computes the limit as multiplier times bytes plus constant: 0 * n + 1000 gives 1000
    // ms whatever the length.
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 1000u);

    EXPECT_THAT(port->queueSizesSet, ElementsAre(Pair(10000u, 10000u)));
    EXPECT_EQ(port->OpenHandles(), 1);
    EXPECT_EQ(fake::OpenHandleCount(), 1);  // the port alone
}

// Ports as other programs leave them: every flag on (the fake's default
// report), every flag off, and the DTR and RTS modes a two-wire adapter or
// a handshaking program may use.
struct ReportedLine {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything. It edits
    // the fake's report in place.
    void (*edit)(DCB&);
};
void PrintTo(const ReportedLine& line, std::ostream* os) {
    *os << line.what;
}

const ReportedLine kReportedLines[] = {
    {"EveryFlagOn", [](DCB&) {}},
    {"EveryFlagOff",
     [](DCB& dcb) {
         // Clearing the whole structure would also make the port report a length of 0, so length
         // and baud rate are carried across. Byte size, limits and characters do become zero along
         // with the flags.
         const DWORD length = dcb.DCBlength;
         const DWORD baud = dcb.BaudRate;
         std::memset(&dcb, 0, sizeof dcb);
         dcb.DCBlength = length;
         dcb.BaudRate = baud;
     }},
    {"RtsToggleDtrDisabled",
     [](DCB& dcb) {
         dcb.fRtsControl = 3;  // RTS_CONTROL_TOGGLE
         dcb.fDtrControl = 0;  // DTR_CONTROL_DISABLE
     }},
    {"RtsHandshakeDtrEnabled",
     [](DCB& dcb) {
         dcb.fRtsControl = 2;  // RTS_CONTROL_HANDSHAKE
         dcb.fDtrControl = 1;  // DTR_CONTROL_ENABLE
     }},
};

class SerialLinkLineSettingsTest : public SerialLinkOpenTest,
                                   public ::testing::WithParamInterface<ReportedLine> {};

TEST_P(SerialLinkLineSettingsTest, SetsABinaryLineOverWhatThePortReports) {
    // The edit must precede OpenPort, which reads the report. The copy below then serves as the
    // baseline for the comparison.
    GetParam().edit(port->reportedDcb);
    const DCB reported = port->reportedDcb;
    ASSERT_EQ(link->OpenPort(19200), 1);

    const std::vector<fake::Call> reads = fake::CallsTo("GetCommState");
    ASSERT_EQ(reads.size(), 1u);
    // GetCommState expects the caller to fill in the length. 28 is the size of a DCB: three 4-byte
    // fields, three WORDs, eight single bytes and a final WORD, 12 + 6 + 8 + 2.
    EXPECT_THAT(reads[0].args, ElementsAre(28u));  // DCBlength handed in

    ASSERT_EQ(port->dcbsSet.size(), 1u);
    const DCB& set = port->dcbsSet[0];
    EXPECT_EQ(set.BaudRate, 19200u);
    EXPECT_EQ(set.ByteSize, 8);
    EXPECT_EQ(set.Parity, NOPARITY);
    EXPECT_EQ(set.StopBits, ONESTOPBIT);
    EXPECT_EQ(set.fBinary, 1u);
    EXPECT_EQ(set.fParity, 0u);
    // With XON/XOFF on, data bytes equal to those characters would be taken as flow control, which
    // binary data cannot allow.
    EXPECT_EQ(set.fOutX, 0u);
    EXPECT_EQ(set.fInX, 0u);
    // With either output flow flag on, sending would stall while CTS or DSR is low, as it may stay
    // on an adapter that does not wire them.
    EXPECT_EQ(set.fOutxCtsFlow, 0u);
    EXPECT_EQ(set.fOutxDsrFlow, 0u);
    EXPECT_EQ(set.fDsrSensitivity, 0u);
    EXPECT_EQ(set.fErrorChar, 0u);
    // With fNull on, the driver would drop received zero bytes; with fErrorChar and parity
    // checking on, it would replace bytes. Either would corrupt a binary reply.
    EXPECT_EQ(set.fNull, 0u);
    // If this were on, one line error would stop further reads and writes until ClearCommError is
    // called.
    EXPECT_EQ(set.fAbortOnError, 0u);

    // Every other member as reported: the DTR and RTS modes, the XON/XOFF
    // limits and characters, the error, end and event characters.
    DCB rest = set;
    // The fourteen members checked above are put back to their reported values, so any byte that
    // still differs is a member OpenPort changed without being expected to. A setting added to
    // OpenPort needs a line in both lists.
    rest.BaudRate = reported.BaudRate;
    rest.ByteSize = reported.ByteSize;
    rest.Parity = reported.Parity;
    rest.StopBits = reported.StopBits;
    rest.fBinary = reported.fBinary;
    rest.fParity = reported.fParity;
    rest.fOutX = reported.fOutX;
    rest.fInX = reported.fInX;
    rest.fOutxCtsFlow = reported.fOutxCtsFlow;
    rest.fOutxDsrFlow = reported.fOutxDsrFlow;
    rest.fDsrSensitivity = reported.fDsrSensitivity;
    rest.fErrorChar = reported.fErrorChar;
    rest.fNull = reported.fNull;
    rest.fAbortOnError = reported.fAbortOnError;
    EXPECT_EQ(BytesOf(rest), BytesOf(reported));
    EXPECT_EQ(set.fDtrControl, reported.fDtrControl);
    EXPECT_EQ(set.fRtsControl, reported.fRtsControl);
}

// The text becomes part of the test's name, so each one must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(ReportedLines, SerialLinkLineSettingsTest,
                         ::testing::ValuesIn(kReportedLines),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(SerialLinkOpenTest, OpenLinkIgnoresAnotherOpeningAndKeepsItsConfiguration) {
    ASSERT_EQ(link->OpenPort(9600), 1);
    const std::size_t callsAfterOpening = fake::Calls().size();

    // The answer is 1 although 4800 is not applied: success here means that the port is open, not
    // that it runs at the rate asked for.
    EXPECT_EQ(link->OpenPort(4800), 1);

    EXPECT_EQ(fake::Calls().size(), callsAfterOpening);
    ASSERT_EQ(port->dcbsSet.size(), 1u);
    EXPECT_EQ(port->dcbsSet[0].BaudRate, 9600u);
}

TEST_F(SerialLinkOpenTest, ClosePortClosesThePortOnce) {
    ASSERT_EQ(link->OpenPort(9600), 1);
    const HANDLE portHandle = fake::CallsTo("CreateFileA")[0].ResultHandle();

    EXPECT_EQ(link->ClosePort(), 1);
    EXPECT_THAT(fake::ClosedHandles(), ElementsAre(portHandle));

    const std::size_t callsAfterClosing = fake::Calls().size();
    // Closing a closed link succeeds without a platform call. A second CloseHandle on the old
    // value could hit another object that has since been given the same handle.
    EXPECT_EQ(link->ClosePort(), 1);
    EXPECT_EQ(fake::Calls().size(), callsAfterClosing);
}

TEST_F(SerialLinkOpenTest, ClosedLinkCanBeOpenedAgain) {
    ASSERT_EQ(link->OpenPort(9600), 1);
    link->ClosePort();
    // The port is opened exclusively, so this succeeds only if ClosePort really gave the first
    // handle back.
    EXPECT_EQ(link->OpenPort(9600), 1);
    EXPECT_EQ(fake::OpenHandleCount(), 1);
}

TEST_F(SerialLinkOpenTest, NewLinkMakesNoPlatformCall) {
    BYTE buffer[4] = {};
    EXPECT_EQ(link->SendBytes(buffer, 4), 0);
    EXPECT_EQ(link->BytesWaiting(), 0);
    // The deadline is a point in time, not a duration: 1000 microseconds from now. A closed link
    // returns 0.
    EXPECT_EQ(link->ReadBy(buffer, 4, fake::NowMicros() + 1000), 0);
    EXPECT_EQ(link->ClosePort(), 1);
    EXPECT_THAT(fake::Calls(), IsEmpty());
}

TEST_F(SerialLinkOpenTest, PortHeldByAnotherLinkCannotBeOpenedUntilReleased) {
    const std::unique_ptr<CLink> other = CreateSerialLink(fake::ComDeviceName(3).c_str());
    ASSERT_EQ(other->OpenPort(9600), 1);

    EXPECT_EQ(link->OpenPort(9600), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 1);  // the other link's, untouched

    other->ClosePort();
    EXPECT_EQ(link->OpenPort(9600), 1);
}

// Failure paths of OpenPort.
struct OpenFailureCase {
    const char* what;
    void (*inject)();
    // When false, SetUp adds no port and CreateFileA itself fails.
    bool portExists;
    std::vector<std::string> expectedCalls;
    // False where CreateFileA gave no handle, since there is then nothing to close.
    bool closesThePort;
};
void PrintTo(const OpenFailureCase& c, std::ostream* os) {
    *os << c.what;
}

// The tests call inject unconditionally, so a case without a failure needs a function that does
// nothing, not a null pointer.
void NoInjection() {}

// Must stay above the table of failures: both are initialized at run time in the order they are
// defined, and the table copies from this list.
const std::vector<std::string> kCallsUpToSetCommState = {"CreateFileA", "SetCommTimeouts",
                                                         "GetCommState", "SetCommState"};

// Takes the first list by value, so the shared prefix stays unchanged. Four names followed by
// SetupComm and CloseHandle give six.
std::vector<std::string> Then(std::vector<std::string> calls,
                              const std::vector<std::string>& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

// The expected calls show when a refusal takes effect: a refused SetCommState skips SetupComm,
// while refused time-outs still let the remaining configuration run before the port is closed.
const OpenFailureCase kOpenFailures[] = {
    {"PortMissing", NoInjection, false, {"CreateFileA"}, false},
    {"CreateFileRefused",
     [] { fake::FailCall("CreateFileA", 1, ERROR_ACCESS_DENIED); },
     true,
     {"CreateFileA"},
     false},
    {"SetCommStateRefused", [] { fake::FailCall("SetCommState", 1); }, true,
     Then(kCallsUpToSetCommState, {"CloseHandle"}), true},
    {"SetupCommRefused", [] { fake::FailCall("SetupComm", 1); }, true,
     Then(kCallsUpToSetCommState, {"SetupComm", "CloseHandle"}), true},
    // Without its time-outs a write on the port would have no bound.
    {"TimeoutsRefused", [] { fake::FailCall("SetCommTimeouts", 1); }, true,
     Then(kCallsUpToSetCommState, {"SetupComm", "CloseHandle"}), true},
};

class SerialLinkOpenFailureTest : public SerialLinkOpenTest,
                                  public ::testing::WithParamInterface<OpenFailureCase> {
protected:
    void SetUp() override {
        // Calls the base fixture directly, because SerialLinkOpenTest::SetUp would add the port
        // even for the case that needs it missing.
        FakePlatformTest::SetUp();
        if (GetParam().portExists) port = &fake::AddComPort(3);
        link = CreateSerialLink(fake::ComDeviceName(3).c_str());
    }
};

TEST_P(SerialLinkOpenFailureTest, ReturnsZeroAndReleasesWhatItAcquiredInOrder) {
    GetParam().inject();

    EXPECT_EQ(link->OpenPort(9600), 0);

    // GetLastError is left out, so an opening may ask for the error code without breaking the
    // expected order.
    EXPECT_THAT(fake::CallNamesExcept({"GetLastError"}),
                ElementsAreArray(GetParam().expectedCalls));
    std::vector<HANDLE> expectedClosed;
    if (GetParam().closesThePort) {
        expectedClosed.push_back(fake::CallsTo("CreateFileA").at(0).ResultHandle());
    }
    EXPECT_THAT(fake::ClosedHandles(), ElementsAreArray(expectedClosed));
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

TEST_P(SerialLinkOpenFailureTest, LinkStaysClosedAndCanBeOpenedLater) {
    GetParam().inject();
    ASSERT_EQ(link->OpenPort(9600), 0);
    const std::size_t callsAfterFailure = fake::Calls().size();

    BYTE byte = 0x55;
    EXPECT_EQ(link->SendBytes(&byte, 1), 0);
    EXPECT_EQ(link->BytesWaiting(), 0);
    EXPECT_EQ(link->ClosePort(), 1);
    // Equal counts show that the link forgot the handle it closed. Had it kept the value,
    // ClosePort would have closed it a second time.
    EXPECT_EQ(fake::Calls().size(), callsAfterFailure);

    // Needed by the case that began without a port. The injected failures do not reach this second
    // opening, so it must succeed in every case.
    fake::AddComPort(3);
    EXPECT_EQ(link->OpenPort(9600), 1);
    EXPECT_EQ(fake::OpenHandleCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, SerialLinkOpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.what); });

// A failed reading of the port's settings is not examined: the opening
// goes on with the settings a binary line needs.
TEST_F(SerialLinkOpenTest, FailedGetCommStateDoesNotStopTheOpening) {
    fake::FailCall("GetCommState");
    EXPECT_EQ(link->OpenPort(9600), 1);
    EXPECT_EQ(fake::OpenHandleCount(), 1);
}

}  // namespace
