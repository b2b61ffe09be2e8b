// The fake platform's state and the control functions of fake_platform.h.
#include "fake_state.h"

#include <algorithm>
#include <cstring>

namespace fake {
namespace detail {

// Holds the one State behind the fake platform, with the functions that change it for the Win32
// fakes and those by which tests prepare and inspect it. A fake function asks ShouldFail whether
// to fail, does its work on ports and handle records, and ends in Log, which stamps the call with
// the virtual time. That time moves only through AdvanceTo, which also delivers scheduled bytes
// and unplugs. Closed handles stay in the table as closed records, so late use can be recognised.
// The functions here take no lock themselves; PlatformCall holds it for the fakes that call them.
State& Current() {
    static State state;
    return state;
}

namespace {

// Kept apart from State because Reset assigns a whole new State, and a mutex can be neither copied
// nor moved.
std::recursive_mutex& StateMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

PlatformCall::PlatformCall() {
    StateMutex().lock();
}

PlatformCall::~PlatformCall() {
    StateMutex().unlock();
}

// Counts the call whether or not a rule exists, so occurrences run from 1 since the last Reset,
// not since the rule was added. After two calls, a rule for occurrence 3 hits the next one. Rules
// are tried in the order they were added and are not used up; *error is left alone when none
// matches.
bool ShouldFail(const char* function, DWORD* error) {
    State& state = Current();
    const int number = ++state.callCounts[function];
    for (const FailureRule& rule : state.failures) {
        if (rule.function == function &&
            (rule.occurrence == kEveryCall || rule.occurrence == number)) {
            *error = rule.error;
            return true;
        }
    }
    return false;
}

// The stamp is the time of logging, not of entry: Sleep advances the clock first, so its record
// carries the time at which it ended.
void Log(Call call) {
    call.atMicros = Current().nowMicros;
    Current().calls.push_back(std::move(call));
}

void AdvanceTo(std::int64_t micros) {
    State& state = Current();
    if (micros < state.nowMicros) return;
    state.nowMicros = micros;
    // Bytes due are queued before any unplug runs. One step over both an unplug and later bytes
    // therefore still queues those bytes.
    for (auto& [name, port] : state.ports) {
        auto due = port.scheduled.begin();
        while (due != port.scheduled.end() && due->first <= micros) {
            port.Queue(due->second);
            due = port.scheduled.erase(due);
        }
    }
    auto unplug = state.unplugs.begin();
    while (unplug != state.unplugs.end() && unplug->first <= micros) {
        // Copied before the erase, which destroys the entry that holds the name.
        const std::string name = unplug->second;
        unplug = state.unplugs.erase(unplug);
        Unplug(name);
    }
}

std::function<void()> TakePause() {
    std::function<void()> pause = std::move(Current().pauseBeforeWait);
    // A moved-from std::function may still hold something, so it is emptied explicitly; otherwise
    // the same pause could run twice.
    Current().pauseBeforeWait = nullptr;
    return pause;
}

void Violation(const std::string& what) {
    Current().violations.push_back(what);
}

HANDLE NewHandle(HandleRecord record) {
    // Never reused, so that a stale handle from an earlier test or an
    // earlier opening is told apart from a live one.
    static std::uintptr_t next = 0x1000;
    // The first handle is 0x1004. The counter lives outside State, so Reset does not wind it back.
    next += 4;
    HANDLE handle = reinterpret_cast<HANDLE>(next);
    Current().handles[handle] = std::move(record);
    return handle;
}

// Gives nullptr both for a value never handed out and for a closed handle. The pointer stays good
// while other handles are added, since map entries do not move, but not past a Reset.
HandleRecord* OpenRecord(HANDLE handle) {
    auto found = Current().handles.find(handle);
    if (found == Current().handles.end() || !found->second.open) return nullptr;
    return &found->second;
}

// Still finds the port after an unplug, because Unplug keeps both the port and its open handles;
// ask IsDeadPort to tell the difference.
Port* PortOf(HANDLE file) {
    HandleRecord* record = OpenRecord(file);
    if (record == nullptr || record->kind != HandleRecord::Kind::Port) return nullptr;
    return FindPort(record->portName);
}

bool IsDeadPort(HANDLE file) {
    const HandleRecord* record = OpenRecord(file);
    return record != nullptr && record->kind == HandleRecord::Kind::Port && record->dead;
}

std::uint64_t Address(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

}  // namespace detail

using namespace detail;

void Port::Queue(const std::vector<BYTE>& bytes) {
    received.insert(received.end(), bytes.begin(), bytes.end());
}

// The time is absolute on the virtual clock. Bytes already due are queued at once, since in the
// schedule they would wait for the next AdvanceTo.
void Port::QueueAt(std::int64_t micros, const std::vector<BYTE>& bytes) {
    if (micros <= Current().nowMicros) {
        Queue(bytes);
    } else {
        scheduled.emplace(micros, bytes);
    }
}

// Handles left dead by an unplug count too, until they are closed.
int Port::OpenHandles() const {
    int count = 0;
    for (const auto& [handle, record] : Current().handles) {
        if (record.open && record.kind == HandleRecord::Kind::Port && record.portName == name) {
            ++count;
        }
    }
    return count;
}

void Reset() {
    State& state = Current();
    // Assigned in place, so references to the State itself stay valid, while pointers to ports,
    // records and logged calls do not.
    state = State{};
    FailNothrowNew(0);
    // The count of held locks is kept outside State, so the assignment above does not clear it.
    ResetLocks();
}

Port& AddPort(const std::string& deviceName) {
    auto [found, added] = Current().ports.try_emplace(deviceName);
    Port& port = found->second;
    // Adding a name again returns the existing port untouched, with its settings, queued bytes and
    // presence as they were.
    if (added) {
        port.name = deviceName;
        DCB& dcb = port.reportedDcb;
        // Every field not set below therefore reads as 0.
        std::memset(&dcb, 0, sizeof dcb);
        dcb.DCBlength = sizeof(DCB);
        dcb.BaudRate = 1200;
        dcb.fBinary = 1;
        dcb.fParity = 1;
        dcb.fOutxCtsFlow = 1;
        dcb.fOutxDsrFlow = 1;
        dcb.fDtrControl = 2;
        dcb.fDsrSensitivity = 1;
        dcb.fTXContinueOnXoff = 1;
        dcb.fOutX = 1;
        dcb.fInX = 1;
        dcb.fErrorChar = 1;
        dcb.fNull = 1;
        dcb.fRtsControl = 3;
        dcb.fAbortOnError = 1;
        dcb.XonLim = 2048;
        dcb.XoffLim = 512;
        dcb.ByteSize = 7;
        dcb.Parity = 2;
        dcb.StopBits = 2;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.ErrorChar = '?';
        dcb.EofChar = 0x1A;
        dcb.EvtChar = '\n';
    }
    return port;
}

// For 12 the result is \\.\COM12, the form Windows needs from COM10 upwards. Ports are found by
// this exact spelling.
std::string ComDeviceName(int number) {
    return "\\\\.\\COM" + std::to_string(number);
}

Port& AddComPort(int number) {
    return AddPort(ComDeviceName(number));
}

Port* FindPort(const std::string& deviceName) {
    auto found = Current().ports.find(deviceName);
    return found == Current().ports.end() ? nullptr : &found->second;
}

void Unplug(const std::string& deviceName) {
    Port* port = FindPort(deviceName);
    if (port == nullptr) return;
    port->present = false;
    // The handles turn dead but stay open, so they still have to be closed and still count as
    // open.
    for (auto& [handle, record] : Current().handles) {
        if (record.open && record.kind == HandleRecord::Kind::Port &&
            record.portName == deviceName) {
            record.dead = true;
        }
    }
}

void UnplugAt(const std::string& deviceName, std::int64_t micros) {
    if (micros <= Current().nowMicros) {
        Unplug(deviceName);
    } else {
        Current().unplugs.emplace(micros, deviceName);
    }
}

// Only the port comes back, with nothing queued or scheduled. Handles from before the unplug stay
// dead, so a new one must be opened.
void PlugIn(const std::string& deviceName) {
    Port* port = FindPort(deviceName);
    if (port == nullptr) return;
    port->present = true;
    port->received.clear();
    port->scheduled.clear();
}

std::int64_t NowMicros() {
    return Current().nowMicros;
}

void AdvanceMicros(std::int64_t micros) {
    AdvanceTo(Current().nowMicros + micros);
}

void FailCall(const std::string& function, int occurrence, DWORD error) {
    Current().failures.push_back(FailureRule{function, occurrence, error});
}

// The call counts stay, so a rule added later still counts from the last Reset.
void ClearFailures() {
    Current().failures.clear();
}

HANDLE Call::ResultHandle() const {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(result));
}

// This is the live log: it grows with later calls, which can invalidate references to its
// elements.
const std::vector<Call>& Calls() {
    return Current().calls;
}

std::vector<std::string> CallNames() {
    return CallNamesExcept({});
}

std::vector<std::string> CallNamesExcept(const std::vector<std::string>& ignored) {
    std::vector<std::string> names;
    for (const Call& call : Current().calls) {
        if (std::find(ignored.begin(), ignored.end(), call.name) == ignored.end()) {
            names.push_back(call.name);
        }
    }
    return names;
}

std::vector<Call> CallsTo(const std::string& function) {
    std::vector<Call> found;
    for (const Call& call : Current().calls) {
        if (call.name == function) found.push_back(call);
    }
    return found;
}

int CountCalls(const std::string& function) {
    return static_cast<int>(CallsTo(function).size());
}

int OpenHandleCount() {
    int count = 0;
    // The standard error handle is the process's, never the library's to close.
    for (const auto& [handle, record] : Current().handles) {
        count += record.open && record.kind != HandleRecord::Kind::StandardError ? 1 : 0;
    }
    return count;
}

bool IsOpenHandle(HANDLE handle) {
    return OpenRecord(handle) != nullptr;
}

const std::vector<HANDLE>& ClosedHandles() {
    return Current().closedHandles;
}

int OpenKeyCount() {
    int count = 0;
    for (const auto& [key, open] : Current().keys) count += open ? 1 : 0;
    return count;
}

const std::vector<std::string>& Violations() {
    return Current().violations;
}

void SetPlatformId(DWORD platformId) {
    Current().platformId = platformId;
}

std::u16string Utf16(const std::string& utf8) {
    std::u16string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the number of bytes that follow: 0xE2 lies below 0xF0, so 2.
        // Malformed input is not rejected.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The shifted mask keeps the lead's payload bits. For E2 82 AC it is 0x0F, leaving 2; the
        // two following bytes then make 0x82 and 0x20AC.
        char32_t point = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (point >= 0x10000) {
            // Points beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, whose upper
            // bits give 0xD83D and lower ten bits 0xDE00.
            point -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(point));
        }
    }
    return text;
}

// Stores the text as little-endian UTF-16 bytes with its zero unit counted in the data, so "COM3"
// takes 10 bytes.
RegistryValue StringValue(const std::string& name, const std::string& text) {
    RegistryValue value;
    value.name = name;
    for (const char16_t unit : Utf16(text)) {
        value.data.push_back(static_cast<BYTE>(unit & 0xFF));
        value.data.push_back(static_cast<BYTE>(unit >> 8));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

void SetSerialCommKeyPresent(bool present) {
    Current().serialCommKeyPresent = present;
}

void SetSerialCommValues(const std::vector<RegistryValue>& values) {
    Current().serialCommValues = values;
}

}  // namespace fake
