#include "link/net_link.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "link/clock.h"
#include "link/link_trace.h"
#include "link/telnet_output.h"
#include "link/telnet_trace.h"
#include "link/wire_time.h"

namespace {

constexpr std::int64_t kMicrosPerMilli = 1000;
// A raw server that takes a connection only to close it (another client
// has the line) does so at once: the wait for that is twice the time the
// connection took, plus this, and never more than the budget left.
constexpr std::int64_t kInUseMarginMicros = 5 * kMicrosPerMilli;
// The largest request the device sends, doubled for the Telnet escape.
constexpr int kMaxSend = 2 * 256;

}  // namespace

const char* NetOpenFailureText(NetOpenFailure failure) {
    switch (failure) {
        case NetOpenFailure::kNone:
            return "opened";
        case NetOpenFailure::kNameNotFound:
            return "name not found";
        case NetOpenFailure::kRefused:
            return "refused";
        case NetOpenFailure::kNoAnswer:
            return "no answer within the time-out";
        case NetOpenFailure::kInUse:
            return "in use";
        case NetOpenFailure::kClosed:
            return "closed by the server";
        case NetOpenFailure::kRateRefused:
            return "rate refused";
        case NetOpenFailure::kOptionRefused:
            return "option refused";
        case NetOpenFailure::kFailed:
            return "failed";
    }
    return "failed";
}

std::unique_ptr<CLink> CreateNetLink(const char* address) {
    LineAddress line;
    if (!ParseLineAddress(address, line)) return nullptr;
    return std::unique_ptr<CLink>(new (std::nothrow) CNetLink(line));
}

CNetLink::CNetLink(const LineAddress& lineAddress) : address(lineAddress) {
    const bool ipv6 = std::strchr(address.host, ':') != nullptr;
    std::snprintf(addressText, sizeof addressText, "%s://%s%s%s:%u",
                  address.protocol == LineProtocol::kRfc2217 ? "rfc2217" : "tcp", ipv6 ? "[" : "",
                  address.host, ipv6 ? "]" : "", static_cast<unsigned>(address.port));
}

CNetLink::~CNetLink() {
    ClosePort();
}

bool CNetLink::IsTracing() const {
    return ::IsTracing(Trace());
}

void CNetLink::NoteFailed() {
    if (!portFailed && isOpen && !settingUp && IsTracing()) TracePortGone(*Trace());
    portFailed = true;
}

void CNetLink::OnCommand(bool sent, std::uint8_t verb, std::uint8_t option) {
    if (IsTracing()) TraceTelnetCommand(*Trace(), sent, verb, option);
}

void CNetLink::OnComPortCommand(bool sent, std::uint8_t code, const std::uint8_t* value,
                                int length) {
    if (IsTracing()) TraceComPortCommand(*Trace(), sent, code, value, length);
}

bool CNetLink::IsOwnedHere() const {
    return !isOpen || openedByProcess == CurrentProcessId();
}

namespace {

// The thread's last error of an opening that failed so, with no code of
// the system's behind it.
unsigned long CodeOf(NetOpenFailure failure) {
    const NetOpenCodes& codes = kNetOpenCodes;
    switch (failure) {
        case NetOpenFailure::kNameNotFound:
            return codes.nameNotFound;
        case NetOpenFailure::kNoAnswer:
            return codes.noAnswer;
        case NetOpenFailure::kInUse:
            return codes.inUse;
        case NetOpenFailure::kClosed:
            return codes.closed;
        case NetOpenFailure::kRateRefused:
            return codes.rateRefused;
        case NetOpenFailure::kOptionRefused:
            return codes.optionRefused;
        case NetOpenFailure::kNone:
        case NetOpenFailure::kRefused:
        case NetOpenFailure::kFailed:
            break;
    }
    return 0;
}

}  // namespace

int CNetLink::Fail(NetOpenFailure failure, unsigned long error) {
    lastFailure = failure;
    lastError = error;
    RefuseOpening(error != 0 && failure != NetOpenFailure::kNameNotFound ? error : CodeOf(failure));
    socket.Close();
    isOpen = false;
    settingUp = false;
    // A line that had failed stays failed until an opening succeeds.
    portFailed = reopening;
    if (IsTracing()) {
        // A lookup's error is the resolver's, not a system error code.
        TraceNotOpened(*Trace(), reopening, addressText, lineRate, NetOpenFailureText(failure),
                       failure == NetOpenFailure::kNameNotFound ? 0 : error);
    }
    return 0;
}

int CNetLink::OpenPort(std::uint32_t baudRate) {
    if (isOpen && !portFailed && IsOwnedHere()) return 1;
    if (isOpen && !IsOwnedHere()) return 0;  // a forked child's copy
    reopening = portFailed;
    ClosePort();
    lineRate = baudRate;
    const std::int64_t started = ClockMicros();
    const std::int64_t deadline =
        started + static_cast<std::int64_t>(openBudgetMs > 0 ? openBudgetMs : 0) * kMicrosPerMilli;
    unsigned long error = 0;
    const ConnectResult connected = socket.Connect(address.host, address.port, deadline, error);
    switch (connected) {
        case ConnectResult::kConnected:
            break;
        case ConnectResult::kNameNotFound:
            return Fail(NetOpenFailure::kNameNotFound, error);
        case ConnectResult::kRefused:
            return Fail(NetOpenFailure::kRefused, error);
        case ConnectResult::kNoAnswer:
            return Fail(NetOpenFailure::kNoAnswer, error);
        case ConnectResult::kFailed:
            return Fail(NetOpenFailure::kFailed, error);
    }
    isOpen = true;
    portFailed = false;
    settingUp = true;
    openedByProcess = CurrentProcessId();
    queueStart = queueEnd = 0;
    requestLeftBy = 0;
    if (address.protocol == LineProtocol::kRfc2217) {
        if (SetUpComPort(deadline) == 0) return 0;
    } else {
        const std::int64_t took = ClockMicros() - started;
        std::int64_t wait = 2 * took + kInUseMarginMicros;
        if (wait > deadline - ClockMicros()) wait = deadline - ClockMicros();
        if (ClosedAtOnce(wait)) {
            return Fail(NetOpenFailure::kInUse, 0);
        }
    }
    lastFailure = NetOpenFailure::kNone;
    lastError = 0;
    settingUp = false;
    NoteOpened();
    if (IsTracing()) TraceOpened(*Trace(), reopening, addressText, lineRate);
    return 1;
}

bool CNetLink::ClosedAtOnce(std::int64_t waitMicros) {
    const std::int64_t deadline = ClockMicros() + (waitMicros > 0 ? waitMicros : 0);
    while (socket.WaitReadable(deadline)) {
        Pump();
        if (portFailed) return true;
    }
    return false;
}

int CNetLink::SetUpComPort(std::int64_t deadlineMicros) {
    session.Start(lineRate, this);
    sawDataInSetUp = false;
    SendTelnetOutput(deadlineMicros);
    for (;;) {
        switch (session.CurrentStage()) {
            case telnet::CRfc2217Session::Stage::kReady:
                // What the server sent before the set-up was done is no reply.
                queueStart = queueEnd = 0;
                return 1;
            case telnet::CRfc2217Session::Stage::kComPortRefused:
            case telnet::CRfc2217Session::Stage::kFramingRefused:
                return Fail(NetOpenFailure::kOptionRefused, 0);
            case telnet::CRfc2217Session::Stage::kRateRefused:
                return Fail(NetOpenFailure::kRateRefused, 0);
            case telnet::CRfc2217Session::Stage::kNegotiating:
                break;
        }
        if (portFailed) {
            // A server that closes at once, saying why in plain text, has
            // another client on the line.
            return Fail(sawDataInSetUp ? NetOpenFailure::kInUse : NetOpenFailure::kClosed, 0);
        }
        if (!socket.WaitReadable(deadlineMicros)) return Fail(NetOpenFailure::kNoAnswer, 0);
        const int before = queueEnd - queueStart;
        Pump();
        if (queueEnd - queueStart > before) sawDataInSetUp = true;
    }
}

int CNetLink::ClosePort() {
    if (!isOpen) return 1;
    if (IsOwnedHere()) socket.Close();
    isOpen = false;
    queueStart = queueEnd = 0;
    if (IsTracing()) TraceClosed(*Trace());
    return 1;
}

void CNetLink::SendTelnetOutput(std::int64_t deadlineMicros) {
    telnet::CTelnetOutput& output = session.Output();
    if (output.IsEmpty()) return;
    if (!socket.Send(output.Bytes(), output.Length(), deadlineMicros)) NoteFailed();
    output.Clear();
}

void CNetLink::Pump() {
    if (!isOpen || portFailed) return;
    for (;;) {
        if (queueStart > 0 && queueStart == queueEnd) queueStart = queueEnd = 0;
        if (queueEnd == kQueueCapacity && queueStart > 0) {
            std::memmove(queue, queue + queueStart,
                         static_cast<std::size_t>(queueEnd - queueStart));
            queueEnd -= queueStart;
            queueStart = 0;
        }
        // Reads of at most this much keep the Telnet answers to one read
        // within the session's room for them.
        int room = kQueueCapacity - queueEnd;
        if (room > 256) room = 256;
        if (room == 0) return;  // the rest waits in the system's buffer
        const int got = socket.ReceiveNow(queue + queueEnd, room);
        if (got < 0) {
            NoteFailed();
            return;
        }
        if (got == 0) return;
        if (address.protocol == LineProtocol::kRfc2217) {
            queueEnd += session.Feed(queue + queueEnd, got, queue + queueEnd);
            SendTelnetOutput(ClockMicros() + WriteBoundMicros());
        } else {
            queueEnd += got;
        }
    }
}

int CNetLink::SendBytes(const std::uint8_t* bytes, int count) {
    if (!IsUsable() || count <= 0) return 0;
    const std::int64_t now = ClockMicros();
    requestLeftBy = now + WireMicros(count, lineRate);
    // A send the network holds up longer than the write bound is given up.
    const std::int64_t deadline = now + WriteBoundMicros();
    if (address.protocol == LineProtocol::kTcp) {
        if (!socket.Send(bytes, count, deadline)) NoteFailed();
        return count;
    }
    // The Telnet answers still due and the request, in one send.
    std::uint8_t out[telnet::CTelnetOutput::kCapacity + kMaxSend];
    telnet::CTelnetOutput& output = session.Output();
    int length = output.Length();
    std::memcpy(out, output.Bytes(), static_cast<std::size_t>(length));
    output.Clear();
    const int sendable = count > kMaxSend / 2 ? kMaxSend / 2 : count;
    length += telnet::EscapeData(bytes, sendable, out + length);
    if (!socket.Send(out, length, deadline)) NoteFailed();
    return count;
}

std::int64_t CNetLink::RequestLeftMicros() {
    const std::int64_t now = ClockMicros();
    return requestLeftBy > now ? requestLeftBy : now;
}

int CNetLink::BytesWaiting() {
    if (!IsUsable()) return 0;
    Pump();
    return queueEnd - queueStart;
}

void CNetLink::DiscardInput() {
    if (!IsUsable()) return;
    // Everything that has arrived, however much: each pass empties the queue.
    for (int passes = 0; passes < 1024; ++passes) {
        queueStart = queueEnd = 0;
        Pump();
        if (queueEnd == 0) break;
    }
    queueStart = queueEnd = 0;
}

int CNetLink::WaitOutDeadline(std::int64_t deadlineMicros) {
    SleepUntilMicros(deadlineMicros);
    return 0;
}

int CNetLink::ReadBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) {
    if (count <= 0 || !IsOwnedHere()) return 0;
    while (isOpen && !portFailed) {
        Pump();
        if (queueEnd - queueStart >= count || portFailed) break;
        if (!socket.WaitReadable(deadlineMicros)) break;
    }
    int taken = queueEnd - queueStart;
    if (taken > count) taken = count;
    // What arrived before the server went away is still taken; after it, a
    // failed line waits out the deadline as a silent one.
    if (taken == 0 && portFailed) return WaitOutDeadline(deadlineMicros);
    if (taken > 0) std::memcpy(buffer, queue + queueStart, static_cast<std::size_t>(taken));
    queueStart += taken;
    return taken;
}
