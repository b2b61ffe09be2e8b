#include "link/net_link.h"

#include <cstring>

#include "link/telnet_output.h"
#include "link/wire_time.h"

namespace {

constexpr std::int64_t kMicrosPerMilli = 1000;
// How long a request may take to go out, per byte, as on a serial line.
constexpr std::int64_t kSendAllowanceMicrosPerByte = 1000 * kMicrosPerMilli;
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

CNetLink::CNetLink(const LineAddress& lineAddress) : address(lineAddress) {}

CNetLink::~CNetLink() {
    ClosePort();
}

bool CNetLink::IsOwnedHere() const {
    return !isOpen || openedByProcess == CurrentProcessId();
}

int CNetLink::Fail(NetOpenFailure failure, unsigned long error) {
    lastFailure = failure;
    lastError = error;
    socket.Close();
    isOpen = false;
    return 0;
}

int CNetLink::OpenPort(std::uint32_t baudRate, int budgetMs) {
    if (isOpen && !portFailed && IsOwnedHere()) return 1;
    if (isOpen && !IsOwnedHere()) return 0;  // a forked child's copy
    ClosePort();
    const std::int64_t started = SocketClockMicros();
    const std::int64_t deadline =
        started + static_cast<std::int64_t>(budgetMs > 0 ? budgetMs : 0) * kMicrosPerMilli;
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
    openedByProcess = CurrentProcessId();
    queueStart = queueEnd = 0;
    lineRate = baudRate;
    requestLeftBy = 0;
    if (address.protocol == LineProtocol::kRfc2217) {
        if (SetUpComPort(deadline) == 0) return 0;
    } else {
        const std::int64_t took = SocketClockMicros() - started;
        std::int64_t wait = 2 * took + kInUseMarginMicros;
        if (wait > deadline - SocketClockMicros()) wait = deadline - SocketClockMicros();
        if (ClosedAtOnce(wait)) return Fail(NetOpenFailure::kInUse, 0);
    }
    lastFailure = NetOpenFailure::kNone;
    lastError = 0;
    return 1;
}

bool CNetLink::ClosedAtOnce(std::int64_t waitMicros) {
    const std::int64_t deadline = SocketClockMicros() + (waitMicros > 0 ? waitMicros : 0);
    while (socket.WaitReadable(deadline)) {
        Pump();
        if (portFailed) return true;
    }
    return false;
}

int CNetLink::SetUpComPort(std::int64_t deadlineMicros) {
    session.Start(lineRate, sessionObserver);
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
    if (isOpen && IsOwnedHere()) socket.Close();
    isOpen = false;
    queueStart = queueEnd = 0;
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
            SendTelnetOutput(SocketClockMicros() + kSendAllowanceMicrosPerByte);
        } else {
            queueEnd += got;
        }
    }
}

int CNetLink::SendBytes(const std::uint8_t* bytes, int count) {
    if (!IsUsable() || count <= 0) return 0;
    const std::int64_t now = SocketClockMicros();
    requestLeftBy = now + WireMicros(count, lineRate);
    const std::int64_t deadline = now + kSendAllowanceMicrosPerByte * count;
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
    const std::int64_t now = SocketClockMicros();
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
    if (count <= 0 || !isOpen || !IsOwnedHere()) return 0;
    for (;;) {
        Pump();
        if (queueEnd - queueStart >= count || portFailed) break;
        if (!socket.WaitReadable(deadlineMicros)) break;
    }
    int taken = queueEnd - queueStart;
    if (taken > count) taken = count;
    if (taken == 0 && portFailed) return WaitOutDeadline(deadlineMicros);
    std::memcpy(buffer, queue + queueStart, static_cast<std::size_t>(taken));
    queueStart += taken;
    return taken;
}
