// The trace that TORVIQ_TRACE turns on, on the fake platform: the line of
// every kind of exchange result matched field by field, the openings and
// closings with the system's reason, the three kinds of target, and a trace
// that is off (unset, empty, or a file that cannot be opened) leaving no
// trace anywhere and every call as it was.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "split_text.h"
#include "win32_line_support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace protocol_test {
namespace {

// Serves both as the value of TORVIQ_TRACE and as the key looked up in fake::Files(), so a test
// finds its trace only if the file was opened under exactly this name. The space in it means the
// value must be taken whole, not cut at the first blank.
const char kTracePath[] = "C:\\logs\\torviq trace.log";
// GetDeviceDI to module 3, and its reply with lines 0x01A4.
const char kDiRequest[] = "A5 03 06 21 F3 24";
// Framed adds the last two bytes: the checksum and the tail 0x24. The checksum is the low byte of
// the sum of all the other bytes, the tail included: 5A + 03 + 08 + 21 + A4 + 01 + 24 is 0x14F, so
// 4F is sent. The length byte 08 counts the whole frame, and the line states travel low byte
// first, A4 then 01.
const Bytes kDiReply = Framed({0x5A, 0x03, 0x08, 0x21, 0xA4, 0x01});

using test_text::Split;

// The lines of a trace target; each must end in a newline.
std::vector<std::string> LinesOf(const std::string& text) {
    // An empty text has no last character, so it must be turned away before back() is called.
    if (text.empty()) return {};
    // An EXPECT rather than an ASSERT, because a function that returns a value cannot use the
    // ASSERT macros. A missing newline is reported and the splitting goes on.
    EXPECT_EQ(text.back(), '\n') << text;
    // The last newline is taken off first, so that the newlines left stand only between lines and
    // none of them ends the text.
    return Split(text.substr(0, text.size() - 1), "\n");
}

// A file that was never created and one that is empty both come back as an empty text. Tests that
// must tell them apart look at fake::Files() itself. Looking up with find adds no entry, so it
// does not upset tests that count the files.
std::string TraceText() {
    const auto found = fake::Files().find(kTracePath);
    return found == fake::Files().end() ? std::string() : found->second;
}

// Reads the file afresh at each call, so a result held in a variable does not grow with later
// calls. In an exchange line the indexes are 0 time, 1 thread, 2 port, 3 command, 4 stale, 5 sent,
// 6 got, 7 elapsed and 8 result. A dropped echo adds a field at 6 and moves the rest up by one.
// Lines about the port itself have five fields.
std::vector<std::vector<std::string>> TraceFields() {
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : LinesOf(TraceText())) lines.push_back(Split(line, " | "));
    return lines;
}

// The fake's system time at virtual time `micros`, as a trace line shows it.
std::string UtcTimeAt(std::int64_t micros) {
    // The fake clock's start stands for 10:00:00.000. At 1006000 microseconds after it, ms is
    // 36001006, which prints as 10:00:01.006. The division cuts fractions off, so 7650
    // microseconds show as .007 here, while the elapsed field rounds the same time to 7.7 ms. The
    // date is fixed, so the result holds only for tests that stay before midnight.
    const std::int64_t ms = (micros - fake::kClockStartMicros) / 1000 + 10 * 3600000;
    char text[40];
    // The text is 24 characters and its terminator, which fits the buffer as long as the hour
    // keeps to two digits.
    std::snprintf(text, sizeof text, "2026-12-25T%02d:%02d:%02d.%03dZ",
                  static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                  static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return text;
}

// Each test starts with the trace aimed at kTracePath but with no device initialised. A test that
// wants another target, or none, changes the variable before it calls Open, because the variable
// is read at initialisation.
class TraceTest : public Win32LineTest {
protected:
    void SetUp() override {
        Win32LineTest::SetUp();
        fake::SetEnvironment("TORVIQ_TRACE", kTracePath);
    }
};

// ---- Exchanges ---------------------------------------------------------

struct ExchangeCase {
    const char* name;
    // Waiting goes in whole steps of 10 ms, so this value is rounded down: 255 waits 250 ms, and 9
    // leaves no step at all, so that nothing is sent.
    int replyTimeoutMs;
    Bytes stale;  // queued before the call
    // The time of each piece is in microseconds, counted from when the request has left the line.
    // Ms(2) - 350 is therefore 1650 microseconds, and the whole call takes 6 + 1.65 ms.
    std::vector<Piece> reply;
    int result;
    // The fields after time, thread, port and command.
    const char* staleField;
    const char* sentField;
    // Holds the raw bytes as they arrived, also when the frame is refused, and "got -" when there
    // were none.
    const char* gotField;
    // The whole call: the request's 6 ms on the line included.
    const char* elapsedField;
    // A success is the bare name of the result code. A failure adds a colon and the check that
    // failed, with the value found and the one expected where there is such a pair.
    const char* resultField;
};

class TraceExchangeTest : public TraceTest, public ::testing::WithParamInterface<ExchangeCase> {};

// Drives one GetDeviceDI against a scripted line and compares the complete trace line. An added,
// missing or reordered field fails every case.
TEST_P(TraceExchangeTest, OneLineWithEveryFieldOfTheExchange) {
    const ExchangeCase& c = GetParam();
    Open(c.replyTimeoutMs);
    // Queued before the call begins, so these bytes are already waiting when the request is about
    // to go out. They must be counted as stale and not be read as the start of the reply.
    port->Queue(c.stale);
    Answer(6, c.reply);
    const std::int64_t startedAt = fake::NowMicros();
    LineStates states = {};
    ASSERT_EQ(TORVIQ_GetDeviceDI(device, 3, states), c.result);

    const auto lines = TraceFields();
    ASSERT_THAT(lines, SizeIs(2));  // the opening, then the exchange
    // The stamp is the time at which the call ended, so it is compared with the clock as it stands
    // after the call. In the "Ok" case that is 8 ms after the opening's stamp.
    EXPECT_THAT(lines[1],
                ElementsAre(UtcTimeAt(fake::NowMicros()), "thread 4242", "COM3", "GetDeviceDI 0x03",
                            c.staleField, c.sentField, c.gotField, c.elapsedField, c.resultField));
    // No virtual time passes between the opening and the call, so the time noted before the call
    // is also the stamp of the opening line.
    EXPECT_EQ(UtcTimeAt(startedAt), lines[0][0]);
}

// Framed works out a checksum that fits the wrong head (0x9A instead of 0x4F), so the head is the
// only thing wrong and must be the reason given.
const Bytes kWrongHead = Framed({0xA5, 0x03, 0x08, 0x21, 0xA4, 0x01});
// Claims 9 bytes but is still 8 long. Its checksum fits the changed byte (0x50, one more than the
// good reply's 0x4F), so only the length byte can be the reason.
const Bytes kWrongLength = Framed({0x5A, 0x03, 0x09, 0x21, 0xA4, 0x01});
// Changes a copy and leaves the checksum as it was, unlike the two frames above. In kDiReply index
// 6 is the checksum and index 7 the tail. The index is not checked, so it must lie within the
// frame.
Bytes WithByte(Bytes bytes, std::size_t at, BYTE value) {
    bytes[at] = value;
    return bytes;
}

// The elapsed times add up from the request's 6 ms (6 bytes of 10 bits at 10000 baud) and the wait
// after it. A reply at 2 ms gives 8.0, silence gives 6 + 1000, and 255 ms cut to whole steps gives
// 6 + 250. A reply cut short ends one step after the time-out, at 6 + 1010, which is why the piece
// arriving at 1005 ms still counts and makes 7 of 8 bytes. With the tail wrong, the tail is named
// and not the checksum.
INSTANTIATE_TEST_SUITE_P(
    Results, TraceExchangeTest,
    ::testing::Values(ExchangeCase{"Ok",
                                   1000,
                                   {},
                                   {{Ms(2), kDiReply}},
                                   RESULT_OK,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got 5A 03 08 21 A4 01 4F 24",
                                   "8.0 ms",
                                   "RESULT_OK"},
                      // Shown to the nearest tenth: 7.65 ms as 7.7, not 7.6.
                      ExchangeCase{"OkWithinAFractionOfAMillisecond",
                                   1000,
                                   {},
                                   {{Ms(2) - 350, kDiReply}},
                                   RESULT_OK,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got 5A 03 08 21 A4 01 4F 24",
                                   "7.7 ms",
                                   "RESULT_OK"},
                      ExchangeCase{"StaleBytesDropped",
                                   1000,
                                   {0x24, 0x5A, 0x00},
                                   {{Ms(2), kDiReply}},
                                   RESULT_OK,
                                   "stale 3 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got 5A 03 08 21 A4 01 4F 24",
                                   "8.0 ms",
                                   "RESULT_OK"},
                      ExchangeCase{"NoReply",
                                   1000,
                                   {},
                                   {},
                                   RESULT_NO_REPLY,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got -",
                                   "1006.0 ms",
                                   "RESULT_NO_REPLY: no byte within 1000 ms"},
                      ExchangeCase{"NoReplyWithinWholeSteps",
                                   255,
                                   {},
                                   {},
                                   RESULT_NO_REPLY,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got -",
                                   "256.0 ms",
                                   "RESULT_NO_REPLY: no byte within 250 ms"},
                      ExchangeCase{"CutShort",
                                   1000,
                                   {},
                                   {{Ms(1), Head(kDiReply, 3)}},
                                   RESULT_FAILED,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got 5A 03 08",
                                   "1016.0 ms",
                                   "RESULT_FAILED: 3 of 8 bytes by 1010 ms"},
                      // The rest of the reply is awaited after the first
                      // byte's time: what that last wait took counts too.
                      ExchangeCase{"CutShortInTheLastStep",
                                   1000,
                                   {},
                                   {{Ms(1), Head(kDiReply, 3)},
                                    {Ms(1005), Bytes(kDiReply.begin() + 3, kDiReply.begin() + 7)}},
                                   RESULT_FAILED,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got 5A 03 08 21 A4 01 4F",
                                   "1016.0 ms",
                                   "RESULT_FAILED: 7 of 8 bytes by 1010 ms"},
                      ExchangeCase{"WrongHead",
                                   1000,
                                   {},
                                   {{Ms(1), kWrongHead}},
                                   RESULT_FAILED,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got A5 03 08 21 A4 01 9A 24",
                                   "7.0 ms",
                                   "RESULT_FAILED: head 0xA5 where 0x5A belongs"},
                      ExchangeCase{"WrongLengthByte",
                                   1000,
                                   {},
                                   {{Ms(1), kWrongLength}},
                                   RESULT_FAILED,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got 5A 03 09 21 A4 01 50 24",
                                   "7.0 ms",
                                   "RESULT_FAILED: length byte 9 where 8 belongs"},
                      ExchangeCase{"WrongTail",
                                   1000,
                                   {},
                                   {{Ms(1), WithByte(kDiReply, 7, 0x00)}},
                                   RESULT_FAILED,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got 5A 03 08 21 A4 01 4F 00",
                                   "7.0 ms",
                                   "RESULT_FAILED: tail 0x00 where 0x24 belongs"},
                      ExchangeCase{"WrongChecksum",
                                   1000,
                                   {},
                                   {{Ms(1), WithByte(kDiReply, 6, 0x12)}},
                                   RESULT_FAILED,
                                   "stale 0 dropped",
                                   "sent A5 03 06 21 F3 24",
                                   "got 5A 03 08 21 A4 01 12 24",
                                   "7.0 ms",
                                   "RESULT_FAILED: checksum 0x12 where 0x4F belongs"},
                      ExchangeCase{"TimeOutBelowOneStep",
                                   9,
                                   {},
                                   {{0, kDiReply}},
                                   RESULT_NO_REPLY,
                                   "stale 0 dropped",
                                   "sent -",
                                   "got -",
                                   "0.0 ms",
                                   "RESULT_NO_REPLY: time-out below one 10 ms step: nothing sent"}),
    CaseName());

// An echoing line's copy of the request is dropped, and the line says so
// between what was sent and what arrived after it.
TEST_F(TraceTest, AnEchoDroppedIsAFieldOfItsOwn) {
    Open(1000);
    const Bytes request = {0xA5, 0x03, 0x06, 0x21, 0xF3, 0x24};
    // The echo comes first and matches the request byte for byte; the real reply follows at 3 ms.
    // The elapsed time runs to the reply, so it is 6 + 3 = 9.0 ms.
    Answer(6, {{Ms(1), request}, {Ms(3), kDiReply}});
    LineStates states = {};
    ASSERT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);

    const auto lines = TraceFields();
    ASSERT_THAT(lines, SizeIs(2));
    // Ten fields instead of nine: the echo takes index 6, and the reply, the time and the result
    // each move up by one. The echoed bytes do not appear in the "got" field.
    EXPECT_THAT(lines[1],
                ElementsAre(UtcTimeAt(fake::NowMicros()), "thread 4242", "COM3", "GetDeviceDI 0x03",
                            "stale 0 dropped", "sent A5 03 06 21 F3 24", "echo dropped",
                            "got 5A 03 08 21 A4 01 4F 24", "9.0 ms", "RESULT_OK"));
}

// A write held up past the call's budget is given up, and the line says
// how much of the request went out.
TEST_F(TraceTest, ARequestHeldUpSaysHowMuchWentOut) {
    Open(100);
    // Makes the next write stall partway, with 3 of the request's 6 bytes gone.
    port->nextWriteEnds = {fake::WriteEnd::HeldUp};
    LineStates states = {};
    // No byte came back, so the call reports no reply rather than a failed one; only the trace
    // line tells the stalled request from a silent module.
    ASSERT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_NO_REPLY);

    const auto lines = TraceFields();
    ASSERT_THAT(lines, SizeIs(2));
    // Checked with an ASSERT because the lines below index into the fields and would read past the
    // end of a shorter line.
    ASSERT_THAT(lines[1], SizeIs(9));
    EXPECT_EQ(lines[1][6], "got -");
    EXPECT_EQ(lines[1][8], "RESULT_NO_REPLY: request held up: 3 of 6 bytes sent");
}

// The command field names the export and the address as sent; the sent
// field holds exactly the bytes that went out.
TEST_F(TraceTest, EveryModuleCallNamesItsExportAndWhatItSent) {
    // Keyed by the command byte. The lookup below uses at(), which throws for a byte that is not
    // listed, so a call added to ModuleCalls() with a new command needs an entry here too.
    const std::map<BYTE, std::string> exportOf = {{0x00, "GetDeviceInfo"}, {0x01, "SetDeviceInfo"},
                                                  {0x10, "GetDeviceDO"},   {0x11, "SetDeviceDO"},
                                                  {0x21, "GetDeviceDI"},   {0x30, "GetDeviceDAVal"},
                                                  {0x31, "WriteDeviceDA"}, {0x60, "ReadDeviceAD"}};
    Open(100);
    for (const ModuleCall& call : ModuleCalls()) {
        SCOPED_TRACE(call.name);
        // Starts a new count for each call, so that Sent() below gives this call's request alone
        // and not those of the earlier rounds.
        Mark();
        AnswerRequest(call.requestLength, ValidReply(call.replyLength));
        CallerVariables variables;
        variables.FillWithCanary();
        // The address 0x105 does not fit in one byte. Only its low byte, 0x05, goes out, and the
        // trace must show that and not the number the caller passed.
        EXPECT_EQ(call.call(device, 0x105, variables), RESULT_OK);

        // The file grows by a line with each round, so the newest line is the last one.
        const auto fields = TraceFields().back();
        ASSERT_THAT(fields, SizeIs(9));
        EXPECT_EQ(fields[3], exportOf.at(call.command) + " 0x05");
        std::ostringstream sent;
        sent << "sent";
        for (BYTE byte : Sent()) {
            // Room for the space, two hex digits and the terminator. The space goes in front of
            // each byte, so the text ends without a blank.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            sent << hex;
        }
        EXPECT_EQ(fields[5], sent.str());
        EXPECT_EQ(fields[8], "RESULT_OK");
    }
}

// The longest reply a frame can have fits a line whole; a reply of a
// length no frame can have shows the bytes kept and counts the rest.
TEST_F(TraceTest, LongRepliesFitTheirLine) {
    Open(1000);
    int values[130];
    // The length byte counts the whole frame, so 255 is the longest a frame can be. A reply to
    // ReadDeviceAD takes 9 bytes and 2 for each value: 123 values make 255.
    AnswerRequest(8, ValidReply(255));
    ASSERT_EQ(TORVIQ_ReadDeviceAD(device, 1, values, 0, 0, 123), RESULT_OK);
    auto fields = TraceFields().back();
    ASSERT_THAT(fields, SizeIs(9));
    // 255 bytes take two digits each with a space between them, 255 * 3 - 1 = 764 characters, and
    // "got " brings the field to 768. A shorter field would mean that the line was cut.
    EXPECT_EQ(fields[6].size(), std::string("got ").size() + 255 * 3 - 1);
    EXPECT_EQ(fields[8], "RESULT_OK");

    Mark();
    // One value more, 124, makes 257 bytes, which a length byte cannot express. The first 255 are
    // kept and shown, and "and 2 more" stands for the rest.
    Bytes tooLong(257, 0x5A);
    AnswerRequest(8, tooLong);
    ASSERT_EQ(TORVIQ_ReadDeviceAD(device, 1, values, 0, 0, 124), RESULT_FAILED);
    fields = TraceFields().back();
    ASSERT_THAT(fields, SizeIs(9));
    EXPECT_THAT(fields[6], ::testing::EndsWith("5A 5A and 2 more"));
    EXPECT_EQ(fields[8], "RESULT_FAILED: a reply of 257 bytes, which no frame can be");
}

// ---- Openings and closings ---------------------------------------------

struct OpenFailureCase {
    const char* name;
    // The system call that is made to fail. The wording in resultField depends on this and on the
    // error together: SetCommState failing with 87 is a refused rate, but with 1 it is no serial
    // port.
    const char* function;
    DWORD error;
    const char* resultField;
};

class TraceOpenFailureTest : public TraceTest,
                             public ::testing::WithParamInterface<OpenFailureCase> {};

// The opening can fail at CreateFileA or at a later step of setting the port up. Either way
// TORVIQ_InitDevice returns 0 and the line names the path and the rate that were asked for.
TEST_P(TraceOpenFailureTest, NamesThePathTheRateAndTheSystemsReason) {
    const OpenFailureCase& c = GetParam();
    // The trace file is opened by CreateFileW, the port by CreateFileA.
    fake::FailCall(c.function, fake::kEveryCall, c.error);
    device = TORVIQ_CreateDevice(kPort);
    ASSERT_EQ(TORVIQ_InitDevice(device, 19200, 0, 100), 0);

    const auto lines = TraceFields();
    // One line even where CreateFileA succeeded and a later step failed: an opening that is given
    // up writes no "close" line of its own.
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_THAT(lines[0], ElementsAre(UtcTimeAt(fake::NowMicros()), "thread 4242", "COM3",
                                      "open \\\\.\\COM3 at 19200 baud", c.resultField));
}

// The number and the text in brackets come from the system. The fake words its message after the
// error number, so error 5 reads "fake message 5", which shows that the code was passed on
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Reasons, TraceOpenFailureTest,
    ::testing::Values(OpenFailureCase{"NoSuchPort", "CreateFileA", ERROR_FILE_NOT_FOUND,
                                      "not opened: no such port (error 2: fake message 2)"},
                      OpenFailureCase{
                          "InUse", "CreateFileA", ERROR_ACCESS_DENIED,
                          "not opened: access denied or in use (error 5: fake message 5)"},
                      OpenFailureCase{"OtherOpenError", "CreateFileA", fake::kErrorGenFailure,
                                      "not opened: not opened (error 31: fake message 31)"},
                      OpenFailureCase{"RateRefused", "SetCommState", ERROR_INVALID_PARAMETER,
                                      "not opened: rate refused (error 87: fake message 87)"},
                      OpenFailureCase{"NotASerialPort", "SetCommState", 1,
                                      "not opened: not a serial port (error 1: fake message 1)"},
                      OpenFailureCase{"QueuesRefused", "SetupComm", fake::kErrorGenFailure,
                                      "not opened: not set up (error 31: fake message 31)"},
                      OpenFailureCase{"TimeoutsRefused", "SetCommTimeouts", fake::kErrorGenFailure,
                                      "not opened: not set up (error 31: fake message 31)"}),
    CaseName());

TEST_F(TraceTest, AnOpeningAndAClosingAreOneLineEach) {
    Open(100);
    // The "closed" line is found in the file afterwards, so the release must write it before it
    // closes the trace file.
    TORVIQ_ReleaseDevice(device);
    // The handle is no longer valid once released, so it is cleared to keep it from being used or
    // released again.
    device = nullptr;

    const auto lines = TraceFields();
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[0], ElementsAre(StartsWith("2026-12-25T10:00:"), "thread 4242", "COM3",
                                      "open \\\\.\\COM3 at 10000 baud", "opened"));
    EXPECT_THAT(lines[1], ElementsAre(StartsWith("2026-12-25T10:00:"), "thread 4242", "COM3",
                                      "close", "closed"));
    // The release closed the trace file with the port.
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// A port that goes away mid-session: the line that says so, each new
// opening the calls try while it is missing, and the one that finds it back.
TEST_F(TraceTest, APortGoneAndOpenedAgain) {
    Open(100);
    const std::string name = fake::ComDeviceName(kPort);
    // The port vanishes while the device still holds it open. The first call finds that out, and
    // the second tries to open the port again and fails. Both wait out their time-out as on a
    // silent line.
    fake::Unplug(name);
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_NO_REPLY);
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_NO_REPLY);
    fake::PlugIn(name);
    AnswerRequest(6, kDiReply);
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);

    // Each line is cut down to its event and its outcome, so that the order of events can be
    // compared as one list. The bytes sent and received and the elapsed time are left out.
    std::vector<std::string> events;
    for (const auto& fields : TraceFields()) {
        // Index 3 is read below, and the lines for openings and closings have just five fields, so
        // five is the least a line may have.
        ASSERT_GE(fields.size(), 5u);
        EXPECT_EQ(fields[1], "thread 4242");
        EXPECT_EQ(fields[2], "COM3");
        std::string event = fields[3];
        for (std::size_t i = 4; i < fields.size(); ++i) {
            // A field made up of nothing but digits, dots, blanks and the letters m and s is an
            // elapsed time, such as "106.0 ms". "stale 0 dropped" has other letters and is kept.
            const bool elapsed = fields[i].find_first_not_of("0123456789. ms") == std::string::npos;
            // rfind with position 0 tries only the start of the field, so it works as a test for a
            // prefix.
            if (fields[i].rfind("sent ", 0) != 0 && fields[i].rfind("got ", 0) != 0 && !elapsed) {
                event += " | " + fields[i];
            }
        }
        events.push_back(event);
    }
    EXPECT_THAT(
        events,
        ElementsAre("open \\\\.\\COM3 at 10000 baud | opened",
                    "port gone | calls wait out their time-out; the next one opens the port "
                    "again",
                    "GetDeviceDI 0x03 | stale 0 dropped | RESULT_NO_REPLY: no byte within "
                    "100 ms",
                    "close | closed",
                    "reopen \\\\.\\COM3 at 10000 baud | not opened: no such port (error 2: "
                    "fake message 2)",
                    "GetDeviceDI 0x03 | stale 0 dropped | RESULT_NO_REPLY: no byte within "
                    "100 ms",
                    "reopen \\\\.\\COM3 at 10000 baud | opened",
                    "GetDeviceDI 0x03 | stale 0 dropped | RESULT_OK"));
}

// ---- Targets -----------------------------------------------------------

// The two words, each a word in any case.
struct WordsCase {
    const char* name;
    const char* stderrWord;
    const char* debugWord;
};

class TraceWordsTest : public TraceTest, public ::testing::WithParamInterface<WordsCase> {};

// Two devices are open at once with different targets. The first was initialised with the stderr
// word and keeps that target after the variable changes for the second.
TEST_P(TraceWordsTest, StderrAndDebugTakeTheSameLines) {
    fake::SetEnvironment("TORVIQ_TRACE", GetParam().stderrWord);
    Open(100);
    fake::SetEnvironment("TORVIQ_TRACE", GetParam().debugWord);
    // Creating a device opens nothing, so the port may be added after it, as long as it is there
    // before TORVIQ_InitDevice.
    TORVIQ_HANDLE second = TORVIQ_CreateDevice(4);
    fake::AddComPort(4);
    ASSERT_EQ(TORVIQ_InitDevice(second, 9600, 0, 100), 1);
    // Only the second device is released before the check. That is why the debug output has an
    // opening and a closing, and standard error has just the first device's opening.
    TORVIQ_ReleaseDevice(second);

    // The words are not taken as file names: no file called "stderr" or "debug" may appear.
    EXPECT_THAT(fake::Files(), IsEmpty());
    const auto errorLines = LinesOf(fake::StandardErrorText());
    ASSERT_THAT(errorLines, SizeIs(1));
    EXPECT_THAT(errorLines[0], HasSubstr(" | COM3 | open \\\\.\\COM3 at 10000 baud | opened"));
    // One string per line, each a whole line with its newline.
    EXPECT_THAT(fake::DebugOutput(),
                ElementsAre(HasSubstr(" | COM4 | open \\\\.\\COM4 at 9600 baud | opened\n"),
                            HasSubstr(" | COM4 | close | closed\n")));
}

INSTANTIATE_TEST_SUITE_P(Spellings, TraceWordsTest,
                         ::testing::Values(WordsCase{"LowerCase", "stderr", "debug"},
                                           WordsCase{"UpperCase", "STDERR", "DEBUG"},
                                           WordsCase{"MixedCase", "StdErr", "Debug"}),
                         CaseName());

TEST_F(TraceTest, StderrWithoutAHandleLeavesTheTraceOff) {
    fake::SetEnvironment("TORVIQ_TRACE", "stderr");
    fake::SetStandardErrorPresent(false);
    Open(100);
    AnswerRequest(6, kDiReply);
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);
    // A trace line needs the system time for its stamp, so no call to GetSystemTime shows that no
    // line was even prepared.
    EXPECT_EQ(fake::CountCalls("GetSystemTime"), 0);
}

// Names as the variable holds them, whatever their characters or length:
// each opened by its full path, past MAX_PATH through the \\?\ prefix.
struct NamedTargetCase {
    const char* name;
    // The value as UTF-8 bytes. It may be relative, while the name in the next field is always a
    // full one.
    std::string variable;
    std::string opened;  // the file's full name, as the system was asked
};

class TraceNamedTargetTest : public TraceTest,
                             public ::testing::WithParamInterface<NamedTargetCase> {};

TEST_P(TraceNamedTargetTest, IsTheFileOpened) {
    const NamedTargetCase& c = GetParam();
    fake::SetEnvironment("TORVIQ_TRACE", c.variable);
    Open(100);
    ASSERT_THAT(fake::Files(), SizeIs(1));
    // The single entry's key is the name the file was opened by, so this checks how the name was
    // completed and prefixed; the next check shows that the trace went there.
    EXPECT_EQ(fake::Files().begin()->first, c.opened);
    EXPECT_THAT(fake::Files().begin()->second, HasSubstr(" | COM3 | open \\\\.\\COM3 at "));
}

// 304 characters, more than the 260 of MAX_PATH before any folder is added, so each case built on
// it needs the long form.
const std::string kLongName = std::string(300, 'n') + ".log";

// A relative name is first completed with the current folder and then prefixed. For a share, the
// two leading backslashes give way to \\?\UNC\, so \\server\logs becomes \\?\UNC\server\logs.
// Short names get no prefix. A hex escape takes in every hex digit that follows it, so a name
// added here must not go on with 0 to 9 or a to f straight after one.
INSTANTIATE_TEST_SUITE_P(
    Names, TraceNamedTargetTest,
    ::testing::Values(NamedTargetCase{"Greek", "\xce\xa9trace.log",
                                      std::string(fake::kCurrentFolder) + "\xce\xa9trace.log"},
                      NamedTargetCase{"Japanese", "C:\\logs\\\xe6\x97\xa5\xe6\x9c\xac.log",
                                      "C:\\logs\\\xe6\x97\xa5\xe6\x9c\xac.log"},
                      NamedTargetCase{"BeyondMaxPath", "C:\\logs\\" + kLongName,
                                      "\\\\?\\C:\\logs\\" + kLongName},
                      NamedTargetCase{"RelativeBeyondMaxPath", kLongName,
                                      "\\\\?\\" + std::string(fake::kCurrentFolder) + kLongName},
                      NamedTargetCase{"ShareBeyondMaxPath", "\\\\server\\logs\\" + kLongName,
                                      "\\\\?\\UNC\\server\\logs\\" + kLongName}),
    CaseName());

// Another writer that keeps the file's lock costs no call any time: the
// lines meanwhile are dropped, and the first line that gets through again
// is preceded by one that counts them.
TEST_F(TraceTest, ALockHeldElsewhereIsNotWaitedFor) {
    // The opening line is written before the lock is taken, so it is not among the dropped ones.
    Open(100);
    fake::HoldLockElsewhere(kTracePath, true);
    LineStates states = {};
    for (int i = 0; i < 3; ++i) {
        Mark();
        AnswerRequest(6, kDiReply);
        ASSERT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);
        // The reply is there as soon as the request has left, so any time measured here would have
        // been spent waiting for the lock.
        EXPECT_EQ(MicrosSinceRequestLeft(), 0) << "call " << i;
    }
    ASSERT_THAT(TraceFields(), SizeIs(1));  // the opening, before the lock

    fake::HoldLockElsewhere(kTracePath, false);
    AnswerRequest(6, kDiReply);
    ASSERT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);
    const auto lines = TraceFields();
    // The opening, the line that counts the three dropped ones, and the exchange that got through.
    // The dropped lines themselves are not written later.
    ASSERT_THAT(lines, SizeIs(3));
    EXPECT_THAT(lines[1], ElementsAre(::testing::_, "thread 4242", "COM3", "trace",
                                      "3 lines dropped: the target could not take them at once"));
    EXPECT_EQ(lines[2][3], "GetDeviceDI 0x03");
}

// What a device does with the trace off, the same for every way of being
// off: the calls, results and writes of a traced-off session.
struct OffCase {
    const char* name;
    // Runs in the test body, after SetUp has aimed the trace at kTracePath and before Open reads
    // the variable. It is a plain function pointer, so the lambdas given for it can capture
    // nothing.
    void (*arrange)();
};

class TraceOffTest : public TraceTest, public ::testing::WithParamInterface<OffCase> {};

TEST_P(TraceOffTest, NothingIsCreatedOrWrittenAndCallsWork) {
    GetParam().arrange();
    Open(100);
    AnswerRequest(6, kDiReply);
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);
    // The reply's 0x01A4 has 0xA4 = 1010 0100 as its low byte, and the lowest bit set there is bit
    // 2, so states[2] is 1.
    EXPECT_EQ(states[2], 1);
    Mark();
    // No answer is prepared for this request, so the call runs into its time-out. Together with
    // the call above it covers both a success and a failure with the trace off.
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 0xF0, states), RESULT_NO_REPLY);
    EXPECT_EQ(MicrosSinceRequestLeft(), Ms(100));
    // Released before the checks, so that a closing line written by mistake would be caught as
    // well.
    TORVIQ_ReleaseDevice(device);
    device = nullptr;

    EXPECT_THAT(fake::Files(), IsEmpty());
    EXPECT_THAT(fake::StandardErrorText(), IsEmpty());
    EXPECT_THAT(fake::DebugOutput(), IsEmpty());
    // Nothing but the one look at the variable: no clock, no file, no
    // writes beyond the two requests.
    for (const char* traceOnly :
         {"GetSystemTime", "GetStdHandle", "OutputDebugStringA", "FormatMessageA"}) {
        EXPECT_EQ(fake::CountCalls(traceOnly), 0) << traceOnly;
    }
    for (const fake::Call& open : fake::CallsTo("CreateFileW")) {
        // Trying to open the trace file is allowed, but only if it failed. Where no file was
        // tried, the loop has nothing to check.
        EXPECT_EQ(open.result, reinterpret_cast<std::uintptr_t>(INVALID_HANDLE_VALUE));
    }
    EXPECT_EQ(fake::CountCalls("WriteFile"), 2);
}

// 32768 characters is one more than the 32767 that the longest Windows path can have, so that
// value can name no file.
INSTANTIATE_TEST_SUITE_P(
    Ways, TraceOffTest,
    ::testing::Values(OffCase{"Unset", [] { fake::UnsetEnvironment("TORVIQ_TRACE"); }},
                      OffCase{"Empty", [] { fake::SetEnvironment("TORVIQ_TRACE", ""); }},
                      OffCase{"FileCannotBeOpened", [] { fake::MakeUnwritable(kTracePath); }},
                      OffCase{
                          "ValueLongerThanAnyPath",
                          [] { fake::SetEnvironment("TORVIQ_TRACE", std::string(32768, 'x')); }}),
    CaseName());

// The variable is read when a device is initialised: a change shows from
// the next TORVIQ_InitDevice on, also on a device already open.
TEST_F(TraceTest, ReadAnewByEachInitialisation) {
    // SetUp has already set the variable, so it must be cleared before Open for the session to
    // begin untraced.
    fake::UnsetEnvironment("TORVIQ_TRACE");
    Open(100);
    fake::SetEnvironment("TORVIQ_TRACE", kTracePath);
    LineStates states = {};
    AnswerRequest(6, kDiReply);
    ASSERT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);
    EXPECT_THAT(fake::Files(), IsEmpty());

    // The port is already open and stays so, which means no opening line is written. The exchange
    // that follows is therefore the first line of the file.
    ASSERT_EQ(TORVIQ_InitDevice(device, 9600, 0, 100), 1);
    Mark();
    AnswerRequest(6, kDiReply);
    ASSERT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);
    ASSERT_THAT(TraceFields(), SizeIs(1));
    EXPECT_EQ(TraceFields()[0][3], "GetDeviceDI 0x03");

    fake::UnsetEnvironment("TORVIQ_TRACE");
    ASSERT_EQ(TORVIQ_InitDevice(device, 9600, 0, 100), 1);
    // One handle is left, the port's own.
    EXPECT_EQ(fake::OpenHandleCount(), 1) << "the trace file was not closed";
    Mark();
    AnswerRequest(6, kDiReply);
    ASSERT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);
    // Still the one line from before: the exchange made after the variable was cleared has added
    // nothing.
    EXPECT_THAT(TraceFields(), SizeIs(1));
    // Turning the trace off closes the trace file but not the port, so no closing may be reported.
    EXPECT_THAT(TraceText(), Not(HasSubstr("close")));
}

}  // namespace
}  // namespace protocol_test
