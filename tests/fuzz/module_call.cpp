#include "module_call.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>

#include "canary.h"
#include "frame.h"
#include "torviq_dll.h"

namespace fuzz {

namespace {

constexpr int kPortNumber = 3;
constexpr int kBaudRate = 9600;

// The values array holds the channels asked for (at most this many, which is
// more than any valid reply carries) and a guard behind them; any write past
// the guard lands outside the heap block, where the address sanitizer sees it.
constexpr std::int64_t kMostChannelsGivenRoom = 128;
constexpr std::int64_t kGuardElements = 8;

struct Frame {
    std::uint8_t code;
    int requestLength;
    int replyLength;  // ReadAD: computed from the range
};

// Indexed by Operation.
constexpr Frame kFrames[kOperationCount] = {
    {0x60, 8, 0},   // ReadAD
    {0x31, 9, 6},   // WriteDA
    {0x30, 7, 8},   // GetDA
    {0x00, 6, 15},  // GetInfo
    {0x01, 9, 6},   // SetInfo
    {0x11, 8, 6},   // SetDO
    {0x10, 6, 8},   // GetDO
    {0x21, 6, 8},   // GetDI
};

Frame FrameOf(Operation operation) {
    return kFrames[static_cast<int>(operation)];
}

bool SameInfo(const DeviceInfo& a, const DeviceInfo& b) {
    return a.wordA == b.wordA && a.wordB == b.wordB && a.spare == b.spare && a.wordC == b.wordC &&
           a.byteA == b.byteA && a.byteB == b.byteB && a.byteC == b.byteC;
}

// What the caller hands over. Each piece is its own heap block of exactly
// the size the caller owes, so that overruns reach the address sanitizer.
struct CallerStorage {
    std::vector<int> values;
    std::vector<int> value = std::vector<int>(1, canary::kInt);
    std::vector<DeviceInfo> info = std::vector<DeviceInfo>(1);
    std::vector<std::uint8_t> states = std::vector<std::uint8_t>(16, canary::kByte);

    bool operator==(const CallerStorage& other) const {
        return values == other.values && value == other.value && SameInfo(info[0], other.info[0]) &&
               states == other.states;
    }
};

std::int64_t ChannelCount(const LineScript& script) {
    return std::int64_t{script.last} - script.first + 1;
}

int Int32At(const std::array<std::uint8_t, 16>& data, int offset) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{data[offset + i]} << (8 * i);
    return static_cast<int>(bits);
}

CallerStorage FillStorage(const LineScript& script) {
    CallerStorage storage;
    const std::int64_t count =
        std::clamp<std::int64_t>(ChannelCount(script), 0, kMostChannelsGivenRoom);
    storage.values.assign(static_cast<std::size_t>(count + kGuardElements), canary::kInt);
    DeviceInfo& info = storage.info[0];
    info = DeviceInfo{canary::kInt, canary::kInt, canary::kInt, canary::kInt,
                      canary::kInt, canary::kInt, canary::kInt};
    if (script.operation == Operation::SetInfo) {
        info.byteA = Int32At(script.callerData, 0);
        info.byteB = Int32At(script.callerData, 4);
        info.byteC = Int32At(script.callerData, 8);
    }
    if (script.operation == Operation::SetDO) {
        std::copy(script.callerData.begin(), script.callerData.end(), storage.states.begin());
    }
    return storage;
}

int CallExport(const LineScript& script, TORVIQ_HANDLE device, CallerStorage& storage) {
    const bool null = script.nullPointer;
    int* values = null ? nullptr : storage.values.data();
    int* value = null ? nullptr : storage.value.data();
    DeviceInfo* info = null ? nullptr : storage.info.data();
    std::uint8_t* states = null ? nullptr : storage.states.data();
    const int address = script.address;
    switch (script.operation) {
        case Operation::ReadAD:
            return TORVIQ_ReadDeviceAD(device, address, values, 0, script.first, script.last);
        case Operation::WriteDA:
            return TORVIQ_WriteDeviceDA(device, address, script.last, script.first);
        case Operation::GetDA:
            return TORVIQ_GetDeviceDAVal(device, address, value, script.first);
        case Operation::GetInfo:
            return TORVIQ_GetDeviceInfo(device, address, info);
        case Operation::SetInfo:
            return TORVIQ_SetDeviceInfo(device, address, info);
        case Operation::SetDO:
            return TORVIQ_SetDeviceDO(device, address, states);
        case Operation::GetDO:
            return TORVIQ_GetDeviceDO(device, address, states);
        case Operation::GetDI:
            break;
    }
    return TORVIQ_GetDeviceDI(device, address, states);
}

std::uint8_t LowBits(unsigned bits) {
    return static_cast<std::uint8_t>(bits & 0xFFu);
}
std::uint8_t Low(int value) {
    return LowBits(static_cast<unsigned>(value));
}

// The simulator's frame code is the independent reference for the checksum.
std::uint8_t Checksum(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    return torviq_sim::Checksum(bytes.data(), count);
}

std::uint8_t WeightedLines(const std::uint8_t* entries) {
    unsigned sum = 0;
    for (int bit = 0; bit < 8; ++bit) sum += unsigned{entries[bit]} << bit;
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

std::vector<std::uint8_t> ExpectedRequest(const LineScript& script, const CallerStorage& storage) {
    const Frame frame = FrameOf(script.operation);
    std::vector<std::uint8_t> request = {
        0xA5, Low(script.address), static_cast<std::uint8_t>(frame.requestLength), frame.code};
    const DeviceInfo& info = storage.info[0];
    const unsigned value = static_cast<unsigned>(script.last);
    switch (script.operation) {
        case Operation::ReadAD:
            request.insert(request.end(), {Low(script.first), Low(script.last)});
            break;
        case Operation::WriteDA:
            request.insert(request.end(), {Low(script.first), LowBits(value), LowBits(value >> 8)});
            break;
        case Operation::GetDA:
            request.push_back(Low(script.first));
            break;
        case Operation::SetInfo:
            request.insert(request.end(), {Low(info.byteA), Low(info.byteB), Low(info.byteC)});
            break;
        case Operation::SetDO:
            request.insert(request.end(), {WeightedLines(storage.states.data()),
                                           WeightedLines(storage.states.data() + 8)});
            break;
        case Operation::GetInfo:
        case Operation::GetDO:
        case Operation::GetDI:
            break;
    }
    request.push_back(Checksum(request, request.size()));
    request.push_back(torviq_sim::kTail);
    return request;
}

bool IsValidReply(const std::vector<std::uint8_t>& reply) {
    const std::size_t length = reply.size();
    return length >= 6 && length <= 255 && reply[0] == 0x5A && reply[2] == length &&
           reply[length - 1] == 0x24 && reply[length - 2] == Checksum(reply, length - 2);
}

int Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8);
}

// The caller's storage as a correct call leaves it after decoding `reply`.
CallerStorage Decoded(const LineScript& script, CallerStorage storage,
                      const std::vector<std::uint8_t>& reply) {
    DeviceInfo& info = storage.info[0];
    switch (script.operation) {
        case Operation::ReadAD:
            for (std::int64_t k = 0; k < ChannelCount(script); ++k) {
                storage.values[static_cast<std::size_t>(k)] =
                    Word(reply, static_cast<std::size_t>(5 + 2 * k));
            }
            break;
        case Operation::GetDA:
            storage.value[0] = Word(reply, 4);
            break;
        case Operation::GetInfo:
            info.wordA = Word(reply, 4);
            info.wordB = Word(reply, 6);
            info.wordC = Word(reply, 8);
            info.byteA = reply[10];
            info.byteB = reply[11];
            info.byteC = reply[12];
            break;
        case Operation::GetDO:
        case Operation::GetDI:
            for (int line = 0; line < 16; ++line) {
                storage.states[line] = (reply[4 + line / 8] >> (line % 8)) & 1u;
            }
            break;
        case Operation::WriteDA:
        case Operation::SetInfo:
        case Operation::SetDO:
            break;
    }
    return storage;
}

// The bytes the line delivers, in the order they join the receive queue,
// and how many of them had arrived by a given virtual time.
struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> arrivals;  // for each byte, micros after the call started

    std::size_t DeliveredBy(std::int64_t micros) const {
        return static_cast<std::size_t>(std::upper_bound(arrivals.begin(), arrivals.end(), micros) -
                                        arrivals.begin());
    }
};

Stream LineStream(const LineScript& script) {
    Stream stream;
    stream.bytes = script.queuedBefore;
    stream.arrivals.assign(stream.bytes.size(), 0);
    std::vector<Chunk> chunks = script.chunks;
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const Chunk& a, const Chunk& b) { return a.atMs < b.atMs; });
    for (const Chunk& chunk : chunks) {
        stream.bytes.insert(stream.bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
        stream.arrivals.insert(stream.arrivals.end(), chunk.bytes.size(),
                               std::int64_t{chunk.atMs} * 1000);
    }
    return stream;
}

bool IsRefused(const LineScript& script) {
    const bool hasPointer = script.operation != Operation::WriteDA;
    return (hasPointer && script.nullPointer) ||
           (script.operation == Operation::ReadAD && script.first > script.last);
}

// Appends to the problems, prefixed with what was called.
class Problems {
public:
    Problems(const LineScript& script, std::vector<std::string>& sink) : sink(sink) {
        std::ostringstream out;
        out << "operation " << static_cast<int>(script.operation) << " address " << script.address
            << " first/channel " << script.first << " last/value " << script.last << " time-out "
            << script.timeoutMs << " ms: ";
        prefix = out.str();
    }
    void Check(bool holds, const std::string& what) {
        if (!holds) sink.push_back(prefix + what);
    }

private:
    std::vector<std::string>& sink;
    std::string prefix;
};

void CheckPlatformUse(Problems& problems, const char* when) {
    for (const std::string& violation : fake::Violations()) {
        problems.Check(false, std::string("platform misuse ") + when + ": " + violation);
    }
}

// What one call did, as seen from the fake platform and the caller. Times
// are virtual microseconds after the call started.
struct Observed {
    int result = 0;
    // The platform calls of the call itself begin at this index of the log,
    // after those of the opening.
    std::size_t firstCall = 0;
    // Where the reply wait counts from: the request's time on the line after
    // the clock was read as it went out; the first look at the clock if
    // nothing went out.
    std::int64_t receptionStart = 0;
    std::int64_t end = 0;
    bool readClock = false;
    bool readAfterSending = false;
    std::size_t queuedAtStart = 0;
    // Queued bytes when the request went out, if it did.
    std::optional<std::size_t> queuedAtSend;
    std::size_t discarded = 0;
    std::size_t leftQueued = 0;
    std::vector<std::uint8_t> written;
    CallerStorage before;
    CallerStorage after;
};

std::int64_t ReplyLength(const LineScript& script) {
    return script.operation == Operation::ReadAD ? 2 * ChannelCount(script) + 7
                                                 : FrameOf(script.operation).replyLength;
}

// The bytes that follow those dropped before sending, as far as they repeat
// the request: an echoing line's copy of it, which the library drops when
// it is whole and the reply then follows.
struct Echo {
    std::int64_t repeated = 0;
    std::int64_t requestLength = 0;

    bool IsWhole() const { return requestLength > 0 && repeated == requestLength; }
    // Where the reply begins among the bytes taken after sending.
    std::int64_t ReplyStart() const { return IsWhole() ? requestLength : 0; }
};

Echo EchoOf(const Stream& stream, const Observed& call, const std::vector<std::uint8_t>& request) {
    Echo echo;
    echo.requestLength = static_cast<std::int64_t>(request.size());
    std::size_t at = call.discarded;
    while (echo.repeated < echo.requestLength && at < stream.bytes.size() &&
           stream.bytes[at] == request[static_cast<std::size_t>(echo.repeated)]) {
        ++echo.repeated;
        ++at;
    }
    return echo;
}

void CheckRefusal(const Observed& call, Problems& problems) {
    problems.Check(call.result == RESULT_FAILED, "a refused call did not return RESULT_FAILED");
    const std::vector<fake::Call>& calls = fake::Calls();
    for (const char* function :
         {"WriteFile", "ReadFile", "ClearCommError", "PurgeComm", "SetCommTimeouts"}) {
        const bool used =
            std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(call.firstCall), calls.end(),
                        [function](const fake::Call& made) { return made.name == function; });
        problems.Check(!used, std::string("a refused call used ") + function);
    }
    problems.Check(call.after == call.before, "a refused call changed the caller's storage");
}

void CheckTiming(const LineScript& script, const Stream& stream, const Observed& call,
                 const Echo& echo, Problems& problems) {
    constexpr std::int64_t kStep = 10000;
    const int steps = script.timeoutMs / 10;
    const std::int64_t waited = call.end - call.receptionStart;
    if (steps <= 0) {
        problems.Check(!call.readClock && !call.readAfterSending && waited == 0,
                       "a budget below one step waited or read");
        return;
    }
    // A write held up past the call's budget is given up: no reply is
    // awaited for a request that did not go out.
    if (script.writeEnd == fake::WriteEnd::HeldUp && script.failing == FailingFunction::None) {
        problems.Check(call.result == RESULT_NO_REPLY, "a request held up was not given up");
        problems.Check(!call.readAfterSending, "a reply was awaited for a request held up");
        return;
    }
    // Waits are made in whole milliseconds, rounded up: a deadline between
    // two of them is overshot by less than one. A reply that is in before
    // the request has left the line ends the call before the wait begins.
    constexpr std::int64_t kWaitResolution = 1000;
    problems.Check(
        waited < (steps + 1) * kStep + kWaitResolution,
        std::to_string(waited) + " us of reply wait for " + std::to_string(steps) + " steps");
    if (script.failing != FailingFunction::None) return;
    if (call.result == RESULT_NO_REPLY) {
        problems.Check(waited >= steps * kStep && waited < steps * kStep + kWaitResolution,
                       "RESULT_NO_REPLY after " + std::to_string(waited) + " us");
        const std::size_t firstByteBy = stream.DeliveredBy(call.receptionStart + steps * kStep);
        const std::size_t replyStart = call.discarded + static_cast<std::size_t>(echo.ReplyStart());
        problems.Check(firstByteBy <= call.discarded || firstByteBy == replyStart,
                       "RESULT_NO_REPLY although a reply byte arrived within the budget");
    }
}

// Checks what the call dropped before sending and how many bytes it took off
// the queue afterwards; returns how many it took for the reply.
std::int64_t CheckQueueUse(const LineScript& script, const Stream& stream, const Observed& call,
                           const Echo& echo, Problems& problems) {
    const std::int64_t replyLength = ReplyLength(script);
    const std::int64_t delivered = static_cast<std::int64_t>(stream.DeliveredBy(call.end));
    const std::int64_t received = delivered - static_cast<std::int64_t>(call.leftQueued) -
                                  static_cast<std::int64_t>(call.discarded);
    if (call.queuedAtSend && script.failing != FailingFunction::PurgeComm) {
        problems.Check(call.discarded == call.queuedAtStart,
                       std::to_string(call.discarded) + " of " +
                           std::to_string(call.queuedAtStart) + " stale bytes dropped");
        // A write held up lets the clock run, and bytes arrive meanwhile.
        problems.Check(
            script.writeEnd == fake::WriteEnd::HeldUp || *call.queuedAtSend == 0,
            std::to_string(*call.queuedAtSend) + " stale bytes still queued at the request");
    }
    // Beyond the reply only a whole echo, or bytes repeating the request's
    // start and the one that ended the likeness.
    const std::int64_t mostTaken = echo.IsWhole() ? echo.requestLength + replyLength
                                                  : std::max(replyLength, echo.repeated + 1);
    problems.Check(received >= 0 && received <= mostTaken,
                   std::to_string(received) + " bytes taken for a reply of " +
                       std::to_string(replyLength) + " after " + std::to_string(echo.repeated) +
                       " bytes repeating the request");
    if (script.timeoutMs / 10 <= 0) {
        problems.Check(received == 0, "bytes taken with a time-out of " +
                                          std::to_string(script.timeoutMs) + " ms");
    }
    if (call.result == RESULT_NO_REPLY) {
        problems.Check(received == 0 || received == echo.ReplyStart(),
                       "reply bytes taken with RESULT_NO_REPLY");
    }
    if (call.result == RESULT_OK) {
        problems.Check(received == echo.ReplyStart() + replyLength, "RESULT_OK on a short reply");
    }
    return received;
}

// Outputs change only after RESULT_OK, and then exactly as the reply says:
// the reply is the first replyLength bytes after those dropped and the echo.
void CheckOutputs(const LineScript& script, const Stream& stream, std::int64_t received,
                  const Observed& call, const Echo& echo, Problems& problems) {
    if (call.result != RESULT_OK) {
        problems.Check(call.after == call.before, "the caller's storage changed without RESULT_OK");
        return;
    }
    const std::int64_t replyLength = ReplyLength(script);
    if (received < echo.ReplyStart() + replyLength || replyLength > 255) {
        problems.Check(false, "RESULT_OK without a whole reply taken off the queue");
        return;
    }
    const auto start = stream.bytes.begin() + static_cast<std::ptrdiff_t>(call.discarded) +
                       static_cast<std::ptrdiff_t>(echo.ReplyStart());
    const std::vector<std::uint8_t> reply(start, start + replyLength);
    if (!IsValidReply(reply)) {
        problems.Check(false, "RESULT_OK for an invalid reply");
        return;
    }
    problems.Check(call.after == Decoded(script, call.before, reply),
                   "outputs differ from the reply, or storage beyond them changed");
}

// The request is on the line whole unless the script stopped its writes or
// gave a budget below one step.
void CheckRequest(const LineScript& script, const Observed& call, Problems& problems) {
    const bool writesComplete =
        script.writeEnd == fake::WriteEnd::Whole && script.failing != FailingFunction::WriteFile;
    problems.Check(fake::CountCalls("WriteFile") <= 1, "the request took more than one write");
    if (script.timeoutMs / 10 <= 0) {
        // No reply can be waited for, so nothing may reach the module.
        problems.Check(fake::CountCalls("WriteFile") == 0 && call.written.empty(),
                       "a request sent with a budget below one step");
    } else if (writesComplete) {
        problems.Check(call.written == ExpectedRequest(script, call.before),
                       "the request on the line is not the frame asked for");
    }
}

// Sets up the line as the script says and makes the call on `device`.
Observed Call(const LineScript& script, TORVIQ_HANDLE device, fake::Port& port) {
    Observed call;
    const std::int64_t start = fake::NowMicros();
    const std::size_t callsBefore = fake::Calls().size();
    call.firstCall = callsBefore;
    port.Queue(script.queuedBefore);
    for (const Chunk& chunk : script.chunks) {
        port.QueueAt(start + std::int64_t{chunk.atMs} * 1000, chunk.bytes);
    }
    call.queuedAtStart = port.received.size();
    port.writeEnd = script.writeEnd;
    port.nextReadEnds.assign(script.readEnds.begin(), script.readEnds.end());
    // Whole writes take no virtual time, so the queue at the write shows
    // what the call left of the stale input.
    port.onWrite = [&call](fake::Port& line) {
        if (!call.queuedAtSend) call.queuedAtSend = line.received.size();
    };
    if (script.failing != FailingFunction::None) {
        fake::FailCall(FunctionName(script.failing), script.failingOccurrence);
    }

    call.before = FillStorage(script);
    call.after = call.before;
    call.result = CallExport(script, device, call.after);
    port.onWrite = nullptr;
    call.end = fake::NowMicros() - start;
    call.receptionStart = call.end;
    bool sent = false;
    // When the write returned (a call's time is taken as it returns): later
    // than it began when it was held up.
    std::int64_t writeEnd = 0;
    const std::vector<fake::Call>& calls = fake::Calls();
    for (std::size_t i = callsBefore; i < calls.size(); ++i) {
        const fake::Call& made = calls[i];
        if (made.name == "WriteFile") {
            // 10 bits a byte at the line's rate, rounded up to the microsecond.
            const std::int64_t bits = static_cast<std::int64_t>(made.args[0]) * 10;
            if (!sent) {
                call.receptionStart += (bits * 1000000 + kBaudRate - 1) / kBaudRate;
                writeEnd = made.atMicros - start;
            }
            sent = true;
        }
        if (sent && made.name == "ReadFile") call.readAfterSending = true;
        if (made.name == "QueryPerformanceCounter" && !call.readClock) {
            call.readClock = true;
            call.receptionStart = made.atMicros - start;
        }
    }
    // The budget counts from when the request has left: its wire time after
    // the write began, or the end of a write held up for longer.
    call.receptionStart = std::max(call.receptionStart, writeEnd);
    call.discarded = port.purged.size();
    call.leftQueued = port.received.size();
    call.written = port.written;
    return call;
}

}  // namespace

CallOutcome RunModuleCall(const LineScript& script) {
    CallOutcome outcome;
    Problems problems(script, outcome.problems);

    fake::Reset();
    fake::Port& port = fake::AddComPort(kPortNumber);
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(kPortNumber);
    problems.Check(device != nullptr, "no device created");
    if (device == nullptr) return outcome;
    problems.Check(TORVIQ_InitDevice(device, kBaudRate, 0, script.timeoutMs) == 1,
                   "the port did not open");

    const Observed call = Call(script, device, port);
    outcome.result = call.result;
    outcome.receptionMicros = call.end - call.receptionStart;
    const int result = call.result;
    problems.Check(result == RESULT_OK || result == RESULT_FAILED || result == RESULT_NO_REPLY,
                   "result " + std::to_string(result) + " is no result code");
    CheckPlatformUse(problems, "during the call");

    if (IsRefused(script)) {
        CheckRefusal(call, problems);
    } else {
        const Stream stream = LineStream(script);
        const Echo echo = EchoOf(stream, call, ExpectedRequest(script, call.before));
        CheckTiming(script, stream, call, echo, problems);
        const std::int64_t received = CheckQueueUse(script, stream, call, echo, problems);
        CheckOutputs(script, stream, received, call, echo, problems);
        CheckRequest(script, call, problems);
    }

    TORVIQ_ReleaseDevice(device);
    problems.Check(fake::OpenHandleCount() == 0, "handles left open after release");
    CheckPlatformUse(problems, "by release");
    return outcome;
}

}  // namespace fuzz
