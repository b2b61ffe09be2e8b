// The trace sink over Win32: a file, the standard error handle, or the
// debugger's output. A line goes to the end of a file in one WriteFile while
// the sink holds a lock on the file that every sink takes for its writes:
// appending alone does not keep the lines of two handles apart under Wine.
// The sinks of one process take turns by a lock of their own, held for one
// write; the file's lock then only stands between processes, and one that
// another process keeps is not waited for: after a few tries the line is
// dropped. TORVIQ_TRACE is read and opened as UTF-16, so that any
// file name the system can hold, long ones too, is the one opened.
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"
#include "trace/trace_sink.h"

namespace {

// The longest value of a variable, and of a path, that Windows holds.
constexpr DWORD kTargetCapacity = 32768;
// Paths from this length on are opened through the \\?\ prefix, which
// lifts MAX_PATH.
constexpr std::size_t kPlainPathLimit = 248;
// Tries for the writers' lock, the thread giving way between them: held
// only for one write by others, so taken at once unless a writer stalls.
constexpr int kLockTries = 4;
// The byte that writers lock: far beyond any data, so that the lock never
// stands in the way of a program reading the file.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFFu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

OVERLAPPED At(DWORD low, DWORD high) {
    OVERLAPPED at;
    std::memset(&at, 0, sizeof at);
    at.Offset = low;
    at.OffsetHigh = high;
    return at;
}

// The same, once no other writer of this process is writing.
bool AppendLineAlone(HANDLE file, const char* text, DWORD length) {
    OVERLAPPED lock = At(kLockOffsetLow, kLockOffsetHigh);
    bool locked = false;
    for (int i = 0; i < kLockTries && !locked; ++i) {
        if (i > 0) SwitchToThread();
        locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                            &lock) != 0;
    }
    if (!locked) return false;
    bool written = false;
    LARGE_INTEGER size;
    size.QuadPart = 0;
    if (GetFileSizeEx(file, &size)) {
        OVERLAPPED end = At(static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF),
                            static_cast<DWORD>(size.QuadPart >> 32));
        DWORD count = 0;
        written = WriteFile(file, text, length, &count, &end) != 0 && count == length;
    }
    UnlockFileEx(file, 0, 1, 0, &lock);
    return written;
}

// The writers of this process, one at a time.
SRWLOCK processWriters = SRWLOCK_INIT;

// Writes text at the end of file, in one write, under the writers' lock;
// false when the lock or the write failed.
bool AppendLine(HANDLE file, const char* text, DWORD length) {
    AcquireSRWLockExclusive(&processWriters);
    const bool written = AppendLineAlone(file, text, length);
    ReleaseSRWLockExclusive(&processWriters);
    return written;
}

// UTF-16 text in a block of its own, always zero-terminated. malloc, not
// new[] or a container: the DLL is built without the C++ runtime's
// exception support (see allocation.cpp).
class CWideText {
public:
    CWideText() = default;
    ~CWideText() { std::free(text); }
    CWideText(const CWideText&) = delete;
    CWideText& operator=(const CWideText&) = delete;

    // Room for count units and the zero; false when there is no memory.
    bool Reserve(DWORD count) {
        std::free(text);
        text = static_cast<WCHAR*>(std::malloc((std::size_t{count} + 1) * sizeof(WCHAR)));
        if (text != nullptr) text[0] = 0;
        return text != nullptr;
    }
    WCHAR* Text() const { return text; }
    bool IsEmpty() const { return text == nullptr || text[0] == 0; }

private:
    WCHAR* text = nullptr;
};

// Whether text begins with ascii.
bool StartsWith(const WCHAR* text, const char* ascii) {
    for (; *ascii != '\0'; ++ascii, ++text) {
        if (*text != static_cast<WCHAR>(*ascii)) return false;
    }
    return true;
}

// Whether text is `word` (lower-case ASCII) in any case.
bool IsWord(const WCHAR* text, const char* word) {
    for (; *word != '\0'; ++word, ++text) {
        WCHAR c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<WCHAR>(c - 'A' + 'a');
        if (c != static_cast<WCHAR>(*word)) return false;
    }
    return *text == 0;
}

// TORVIQ_TRACE into value; empty when unset, empty or longer than any path.
void ReadTargetVariable(CWideText& value) {
    WCHAR name[] = {'T', 'O', 'R', 'V', 'I', 'Q', '_', 'T', 'R', 'A', 'C', 'E', 0};
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);  // zero included
    if (needed <= 1 || needed > kTargetCapacity || !value.Reserve(needed)) return;
    const DWORD length = GetEnvironmentVariableW(name, value.Text(), needed);
    if (length == 0 || length >= needed) value.Text()[0] = 0;
}

// The name to open path by: its full path, from kPlainPathLimit characters
// on with the prefix that lets the system take it past MAX_PATH (UNC paths
// as \\?\UNC\server\share). Empty when the path cannot be made full.
void FindOpeningName(const WCHAR* path, CWideText& name) {
    const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);  // zero included
    constexpr DWORD kPrefixRoom = 8;                                   // "\\?\UNC"
    if (needed == 0 || needed > kTargetCapacity || !name.Reserve(needed + kPrefixRoom)) return;
    WCHAR* full = name.Text() + kPrefixRoom;
    const DWORD length = GetFullPathNameW(path, needed, full, nullptr);
    if (length == 0 || length >= needed) return;
    const bool plain =
        length < kPlainPathLimit || StartsWith(full, "\\\\?\\") || StartsWith(full, "\\\\.\\");
    const bool unc = !plain && StartsWith(full, "\\\\");
    const char* prefix = plain ? "" : unc ? "\\\\?\\UNC" : "\\\\?\\";
    // A UNC path keeps one of its two leading backslashes after the prefix.
    const WCHAR* from = full + (unc ? 1 : 0);
    WCHAR* to = name.Text();
    while (*prefix != '\0') *to++ = static_cast<WCHAR>(*prefix++);
    while (*from != 0) *to++ = *from++;
    *to = 0;
}

// The system's message ends in a line break, which a trace line must not hold.
void TrimLineBreak(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) {
        text[--length] = '\0';
    }
}

HANDLE AsHandle(std::intptr_t target) {
    return reinterpret_cast<HANDLE>(target);
}

}  // namespace

CTraceSink::CTraceSink()
    : isOn(false), droppedLines(0), port{}, target(0), ownsTarget(false), isSocket(false) {}

CTraceSink::~CTraceSink() {
    Stop();
}

void CTraceSink::Start(int portNumber, const char* leadsTo) {
    Stop();
    CWideText named;
    ReadTargetVariable(named);
    if (named.IsEmpty()) return;
    HANDLE file = nullptr;  // the debugger's output
    if (IsWord(named.Text(), "stderr")) {
        file = GetStdHandle(STD_ERROR_HANDLE);
        if (file == nullptr || file == INVALID_HANDLE_VALUE) return;
    } else if (!IsWord(named.Text(), "debug")) {
        CWideText name;
        if (StartsWith(named.Text(), "\\\\?\\") || StartsWith(named.Text(), "\\\\.\\")) {
            name.Reserve(0);  // taken as it is, below
        } else {
            FindOpeningName(named.Text(), name);
            if (name.IsEmpty()) return;
        }
        file = CreateFileW(name.IsEmpty() ? named.Text() : name.Text(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        ownsTarget = true;
    }
    target = reinterpret_cast<std::intptr_t>(file);
    NamePort(portNumber, leadsTo);
    isOn = true;
}

void CTraceSink::Stop() {
    if (ownsTarget && target != 0) CloseHandle(AsHandle(target));
    target = 0;
    ownsTarget = false;
    isOn = false;
    droppedLines = 0;
}

bool CTraceSink::WriteComposed(const CTraceText& body) {
    SYSTEMTIME utc;
    GetSystemTime(&utc);

    char buffer[kTraceLineCapacity];
    CTraceText line(buffer, static_cast<int>(sizeof buffer));
    line.AddUtcTime(utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
                    utc.wMilliseconds);
    line.Add(kTraceSeparator).Add("thread ").AddNumber(GetCurrentThreadId());
    line.Add(kTraceSeparator).Add(port).Add(kTraceSeparator);
    line.Add(body.Text(), body.Length()).EndLine();

    HANDLE file = AsHandle(target);
    if (file == nullptr) {
        OutputDebugStringA(line.Text());
        return true;
    }
    const DWORD length = static_cast<DWORD>(line.Length());
    if (ownsTarget) return AppendLine(file, line.Text(), length);
    DWORD written = 0;
    return WriteFile(file, line.Text(), length, &written, nullptr) != 0 && written == length;
}

void CTraceSink::AddSystemError(CTraceText& text, unsigned long error) {
    char words[256];
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, words, sizeof words, nullptr);
    if (length == 0) std::strcpy(words, "no text for this error");
    words[sizeof words - 1] = '\0';
    TrimLineBreak(words);
    text.Add("(error ").AddNumber(static_cast<std::int64_t>(error)).Add(": ").Add(words).Add(")");
}

void CTraceSink::AddOpenFailure(CTraceText& text, unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            text.Add("no such port ");
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            text.Add("access denied or in use ");
            break;
        default:
            text.Add("not opened ");
            break;
    }
    AddSystemError(text, error);
}
