// The trace that TORVIQ_TRACE turns on, against the simulator: the line of
// each kind of result matched field by field, an opening that fails with
// the system's reason, a port gone and opened again, two threads on two
// devices sharing one file, and a trace that is off (unset, or a target
// that cannot be opened) leaving no file and no output while calls work.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "simulated_line.h"
#include "split_text.h"

namespace e2e {
namespace {

// ---- The system's side of a test: environment, thread id, stderr -------

void SetTraceVariable(const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA("TORVIQ_TRACE", value);
#else
    if (value == nullptr) {
        unsetenv("TORVIQ_TRACE");
    } else {
        setenv("TORVIQ_TRACE", value, 1);
    }
#endif
}

std::string ThisThread() {
#if defined(_WIN32)
    return "thread " + std::to_string(GetCurrentThreadId());
#else
    return "thread " + std::to_string(static_cast<long>(syscall(SYS_gettid)));
#endif
}

// What the trace calls COM<port>, and the path it opens for it.
std::string PathOf(int port) {
#if defined(_WIN32)
    return "\\\\.\\COM" + std::to_string(port);
#else
    const char* mapped = std::getenv(("TORVIQ_COM" + std::to_string(port)).c_str());
    return mapped != nullptr ? mapped : "/dev/ttyS" + std::to_string(port - 1);
#endif
}
std::string PortField(int port) {
#if defined(_WIN32)
    return "COM" + std::to_string(port);
#else
    return "COM" + std::to_string(port) + " " + PathOf(port);
#endif
}

// The process's standard error goes to a file while one of these lives.
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path) : path_(path) {
        std::fflush(stderr);
#if defined(_WIN32)
        saved_ = GetStdHandle(STD_ERROR_HANDLE);
        file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        SetStdHandle(STD_ERROR_HANDLE, file_);
#else
        saved_ = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
#endif
    }
    ~CapturedStderr() {
        Text();
    }
    // Ends the capture (once) and returns what was written.
    std::string Text() {
        if (!ended_) {
            ended_ = true;
#if defined(_WIN32)
            SetStdHandle(STD_ERROR_HANDLE, saved_);
            CloseHandle(file_);
#else
            dup2(saved_, 2);
            close(saved_);
#endif
        }
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
    bool ended_ = false;
#if defined(_WIN32)
    HANDLE saved_;
    HANDLE file_;
#else
    int saved_;
#endif
};

bool Exists(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}

std::string TextOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using test_text::Split;

std::vector<std::vector<std::string>> FieldsOf(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    if (text.empty()) return lines;
    EXPECT_EQ(text.back(), '\n');
    for (const std::string& line : Split(text.substr(0, text.size() - 1), "\n")) {
        lines.push_back(Split(line, " | "));
    }
    return lines;
}

// The UTC time now as a trace line writes it; such times sort as text.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&seconds));
    char withMs[48];
    std::snprintf(withMs, sizeof withMs, "%s.%03ldZ", text, ms);
    return withMs;
}

bool Matches(const std::string& text, const char* pattern) {
    return std::regex_match(text, std::regex(pattern));
}

using Fields = std::vector<std::string>;

// A file in the working folder, named after `what` (a test's name).
std::string TracePath(std::string what) {
    for (char& c : what) c = c == '/' ? '-' : c;
    return "trace-" + std::to_string(ComPort()) + "-" + what + ".log";
}

// A device on the simulator's line, its trace in a file of its own.
class TracedLine : public SimulatedLine {
protected:
    void SetUp() override {
        path_ = TracePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::remove(path_.c_str());
        SetTraceVariable(path_.c_str());
        SimulatedLine::SetUp();
    }
    void TearDown() override {
        SimulatedLine::TearDown();
        SetTraceVariable(nullptr);
        std::remove(path_.c_str());
    }
    std::vector<std::vector<std::string>> Lines() const { return FieldsOf(TextOf(path_)); }

    std::string path_;
};

// ---- Exchanges -----------------------------------------------------------

struct ResultCase {
    const char* name;
    int module;
    int result;
    const char* sent;
    const char* got;
    const char* resultField;
};

class TracedResult : public TracedLine, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(TracedResult, OneLineWithEveryField) {
    const ResultCase& c = GetParam();
    LineStates states = {};
    const std::string before = UtcNow();
    ASSERT_EQ(TORVIQ_GetDeviceDI(device_, c.module, states), c.result);
    const std::string after = UtcNow();

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);  // the opening, then the exchange
    EXPECT_EQ(lines[0], (Fields{lines[0][0], ThisThread(), PortField(ComPort()),
                                "open " + PathOf(ComPort()) + " at 9600 baud", "opened"}));
    const auto& fields = lines[1];
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_LE(before, fields[0]);
    EXPECT_LE(fields[0], after);
    EXPECT_LE(lines[0][0], fields[0]);
    char command[32];
    std::snprintf(command, sizeof command, "GetDeviceDI 0x%02X", c.module);
    EXPECT_EQ(fields, (Fields{fields[0], ThisThread(), PortField(ComPort()), command,
                              "stale 0 dropped", c.sent, c.got, fields[7], c.resultField}));
    EXPECT_TRUE(Matches(fields[7], "[0-9]+\\.[0-9] ms")) << fields[7];
    if (c.result == RESULT_NO_REPLY) {
        EXPECT_GE(std::atof(fields[7].c_str()), kReplyTimeoutMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, TracedResult,
    ::testing::Values(ResultCase{"Healthy", kModule1, RESULT_OK, "sent A5 01 06 21 F1 24",
                                 "got 5A 01 08 21 A4 01 4D 24", "RESULT_OK"},
                      ResultCase{"Silent", kSilent, RESULT_NO_REPLY, "sent A5 F0 06 21 E0 24",
                                 "got -", "RESULT_NO_REPLY: no byte within 500 ms"},
                      ResultCase{"CutOff", kCutOff, RESULT_FAILED, "sent A5 F1 06 21 E1 24",
                                 "got 5A F1 08", "RESULT_FAILED: 3 of 8 bytes by 510 ms"},
                      ResultCase{"WrongChecksum", kWrongChecksum, RESULT_FAILED,
                                 "sent A5 F2 06 21 E2 24", "got 5A F2 08 21 57 F2 E3 24",
                                 "RESULT_FAILED: checksum 0xE3 where 0xE2 belongs"},
                      ResultCase{"WrongLength", kWrongLength, RESULT_FAILED,
                                 "sent A5 F3 06 21 E3 24", "got 5A F3 09 21 56 F3 E4 24",
                                 "RESULT_FAILED: length byte 9 where 8 belongs"},
                      ResultCase{"Noise", kNoise, RESULT_FAILED, "sent A5 F6 06 21 E6 24",
                                 "got 00 FF 55 5A F6 08 21 53",
                                 "RESULT_FAILED: head 0x00 where 0x5A belongs"}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// Noise ahead of a reply leaves the reply's last bytes queued: the next
// exchange drops them before it sends, and says how many.
TEST_F(TracedLine, StaleBytesDroppedAreCounted) {
    LineStates states = {};
    ASSERT_EQ(TORVIQ_GetDeviceDI(device_, kNoise, states), RESULT_FAILED);
    simulator_line::PauseMs(100);  // the reply's rest is on the line by now
    ASSERT_EQ(TORVIQ_GetDeviceDI(device_, kModule1, states), RESULT_OK);

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(lines[2].size(), 9u);
    EXPECT_EQ(lines[2][4], "stale 3 dropped");
    EXPECT_EQ(lines[2][8], "RESULT_OK");
}

// The simulator's hang-up module takes the line down mid-reply and brings
// it back under the same name a second later: the trace says when the port
// was found gone, and shows the calls opening it again until it is back.
TEST_F(TracedLine, APortGoneAndOpenedAgain) {
    LineStates states = {};
    // The terminal's input is flushed as it hangs up: the three bytes of
    // the cut reply may be gone before they are read.
    const int cut = TORVIQ_GetDeviceDI(device_, torviq_sim::kHangUpModule, states);
    EXPECT_TRUE(cut == RESULT_FAILED || cut == RESULT_NO_REPLY) << cut;
    const auto start = std::chrono::steady_clock::now();
    int result = RESULT_FAILED;
    while (result != RESULT_OK && ElapsedMs(start) < 10000) {
        result = TORVIQ_GetDeviceDI(device_, kModule1, states);
    }
    ASSERT_EQ(result, RESULT_OK);

    const auto lines = Lines();
    std::size_t gone = 0;
    while (gone < lines.size() && lines[gone][3] != "port gone") ++gone;
    ASSERT_LT(gone, lines.size()) << TextOf(path_);
    EXPECT_EQ(lines[gone].size(), 5u);
    // The last new opening found the port back, for the call that then
    // succeeded; those before it found nothing there.
    const std::string reopen = "reopen " + PathOf(ComPort()) + " at 9600 baud";
    ASSERT_GE(lines.size(), gone + 3) << TextOf(path_);
    EXPECT_EQ(lines[lines.size() - 2], (Fields{lines[lines.size() - 2][0], ThisThread(),
                                               PortField(ComPort()), reopen, "opened"}));
    for (std::size_t i = gone + 1; i + 2 < lines.size(); ++i) {
        if (lines[i][3] == reopen) {
            EXPECT_TRUE(Matches(lines[i][4], "not opened: no such port \\(error 2: .+\\)"))
                << lines[i][4];
        }
    }
    ASSERT_EQ(lines.back().size(), 9u);
    EXPECT_EQ(lines.back()[8], "RESULT_OK");
}

// ---- Openings ------------------------------------------------------------

TEST_F(TracedLine, AMissingPortIsNamedWithTheSystemsReason) {
    const int missing = ComPort() + 60;
    TORVIQ_HANDLE other = TORVIQ_CreateDevice(missing);
    EXPECT_EQ(TORVIQ_InitDevice(other, kBaudRate, 0, kReplyTimeoutMs), 0);
    TORVIQ_ReleaseDevice(other);

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[1].size(), 5u);
    EXPECT_EQ(lines[1], (Fields{lines[1][0], ThisThread(), PortField(missing),
                                "open " + PathOf(missing) + " at 9600 baud", lines[1][4]}));
    EXPECT_TRUE(Matches(lines[1][4], "not opened: no such port \\(error 2: .+\\)")) << lines[1][4];
}

// ---- Threads -------------------------------------------------------------

// Two threads, each with its own device, write to one file: every line
// arrives whole. The second device's port is missing, so that each of its
// calls writes two lines (the opening it tries, the exchange) after one
// step, its shortest time-out.
TEST_F(TracedLine, TwoThreadsOnTwoDevicesWriteWholeLines) {
    constexpr int kLineCalls = 40;
    constexpr int kFastCalls = 150;
    constexpr int kFastTimeoutMs = 10;
    std::string lineThread;
    std::string fastThread;
    std::thread onLine([&] {
        lineThread = ThisThread();
        LineStates states = {};
        for (int i = 0; i < kLineCalls; ++i) EXPECT_EQ(TORVIQ_GetDeviceDI(device_, 1, states), 1);
    });
    std::thread fast([&] {
        fastThread = ThisThread();
        TORVIQ_HANDLE other = TORVIQ_CreateDevice(ComPort() + 61);
        EXPECT_EQ(TORVIQ_InitDevice(other, kBaudRate, 0, kFastTimeoutMs), 0);
        LineStates states = {};
        for (int i = 0; i < kFastCalls; ++i) TORVIQ_GetDeviceDI(other, 1, states);
        TORVIQ_ReleaseDevice(other);
    });
    onLine.join();
    fast.join();

    const std::regex whole(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z \\| thread [0-9]+ \\| "
        "COM[0-9]+[^|]* \\| (open [^|]+ \\| (not )?opened.*|GetDeviceDI 0x01 \\| stale 0 dropped "
        "\\| sent [-0-9A-F ]+ \\| got [-0-9A-F ]+ \\| [0-9]+\\.[0-9] ms \\| RESULT_[A-Z_]+.*)");
    int fromLine = 0;
    int fromFast = 0;
    const std::string text = TextOf(path_);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    for (const std::string& line : Split(text.substr(0, text.size() - 1), "\n")) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
        if (line.find("GetDeviceDI") == std::string::npos) continue;
        fromLine += line.find(" | " + lineThread + " | ") != std::string::npos ? 1 : 0;
        fromFast += line.find(" | " + fastThread + " | ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(fromLine, kLineCalls);
    EXPECT_EQ(fromFast, kFastCalls);
}

// ---- Off -----------------------------------------------------------------

// A session of its own: created, initialised, two calls, released, while the
// process's standard error is captured.
std::string SessionOutput(const char* target) {
    SetTraceVariable(target);
    CapturedStderr captured(TracePath("stderr"));
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(ComPort());
    EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 1);
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, kModule1, states), RESULT_OK);
    EXPECT_EQ(states[2], 1);
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, kSilent, states), RESULT_NO_REPLY);
    TORVIQ_ReleaseDevice(device);
    const std::string text = captured.Text();
    SetTraceVariable(nullptr);
    std::remove(TracePath("stderr").c_str());
    return text;
}

// The word is a word in any case.
class StderrWord : public ::testing::TestWithParam<const char*> {};

TEST_P(StderrWord, TakesTheLines) {
    const auto lines = FieldsOf(SessionOutput(GetParam()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1][8], "RESULT_OK");
    EXPECT_EQ(lines[3][4], "closed");
}

INSTANTIATE_TEST_SUITE_P(Cases, StderrWord, ::testing::Values("stderr", "STDERR", "StdErr"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

#if defined(_WIN32)
// Names as the variable holds them: characters no ANSI code page has, and
// a path beyond MAX_PATH, are the files the trace goes to.
std::wstring Widened(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::string TextOfWide(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

class WideTarget : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(WideTarget, IsTheFileTheLinesGoTo) {
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, folder), 0u);
    std::wstring name = GetParam();
    std::wstring under = std::wstring(L"\\\\?\\") + folder;
    std::vector<std::wstring> made;
    if (name.empty()) {  // beyond MAX_PATH: three folders of 100 characters
        for (wchar_t letter : {L'a', L'b', L'c'}) {
            under += L"\\" + std::wstring(100, letter);
            ASSERT_TRUE(CreateDirectoryW(under.c_str(), nullptr) ||
                        GetLastError() == ERROR_ALREADY_EXISTS);
            made.push_back(under);
        }
        name = under.substr(4) + L"\\trace-" + Widened(std::to_string(ComPort())) + L".log";
    }
    const bool absolute = name.size() > 2 && name[1] == L':';
    const std::wstring opened =
        L"\\\\?\\" + (absolute ? name : std::wstring(folder) + L"\\" + name);
    DeleteFileW(opened.c_str());
    ASSERT_TRUE(SetEnvironmentVariableW(L"TORVIQ_TRACE", name.c_str()));
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(ComPort());
    EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 1);
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, kModule1, states), RESULT_OK);
    TORVIQ_ReleaseDevice(device);
    SetTraceVariable(nullptr);

    const auto lines = FieldsOf(TextOfWide(opened));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1][8], "RESULT_OK");
    EXPECT_TRUE(DeleteFileW(opened.c_str()));
    for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(it->c_str());
}

INSTANTIATE_TEST_SUITE_P(Names, WideTarget,
                         ::testing::Values(L"\u03A9trace.log", L"\u65E5\u672C.log", L""),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             const std::wstring name = info.param;
                             return name.empty()           ? std::string("BeyondMaxPath")
                                    : name[0] == L'\u03A9' ? std::string("Greek")
                                                           : std::string("Japanese");
                         });

// Another program that keeps the writers' lock (the byte the sinks lock,
// far beyond the data) holds up no call: the lines are dropped meanwhile,
// and counted once the lock is free.
TEST(TraceTarget, ALockHeldElsewhereIsNotWaitedFor) {
    const std::string path = TracePath("locked");
    std::remove(path.c_str());
    const HANDLE holder =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    OVERLAPPED lock = {};
    lock.Offset = 0xFFFFFFFFu;
    lock.OffsetHigh = 0x7FFFFFFFu;
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock));

    SetTraceVariable(path.c_str());
    const auto start = std::chrono::steady_clock::now();
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(ComPort());
    EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 1);
    LineStates states = {};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TORVIQ_GetDeviceDI(device, kModule1, states), RESULT_OK);
    EXPECT_LT(ElapsedMs(start), 2000) << "the calls waited for the lock";

    UnlockFileEx(holder, 0, 1, 0, &lock);
    CloseHandle(holder);
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, kModule1, states), RESULT_OK);
    TORVIQ_ReleaseDevice(device);
    SetTraceVariable(nullptr);

    const auto lines = FieldsOf(TextOf(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0][3], "trace");
    EXPECT_EQ(lines[0][4], "4 lines dropped: the target could not take them at once");
    EXPECT_EQ(lines[1][3], "GetDeviceDI 0x01");
    EXPECT_EQ(lines[2][4], "closed");
    std::remove(path.c_str());
}
#endif

struct OffCase {
    const char* name;
    const char* target;  // nullptr: unset
    bool targetAbsent;   // nothing is there before or after
};

// gtest would print the case byte by byte, padding included.
void PrintTo(const OffCase& c, std::ostream* os) {
    *os << c.name;
}

class TraceOff : public ::testing::TestWithParam<OffCase> {};

TEST_P(TraceOff, NoFileNoOutputAndCallsWork) {
    const char* target = GetParam().target;
    EXPECT_EQ(SessionOutput(target), "");
    if (GetParam().targetAbsent) {
        EXPECT_FALSE(Exists(target)) << target;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TraceOff,
    ::testing::Values(OffCase{"Unset", nullptr, false}, OffCase{"Empty", "", false},
                      OffCase{"InAMissingFolder", "no-such-folder/trace.log", true},
                      OffCase{"AFolder", ".", false}),
    [](const ::testing::TestParamInfo<OffCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
