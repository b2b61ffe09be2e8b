// Synchronous ReadFile and WriteFile on fake ports: each returns when done,
// the virtual clock moved on to the moment the read time-outs, the
// arrivals, an unplugging or a held-up write say it ends.
#include <algorithm>
#include <optional>

#include "fake_state.h"

using namespace fake;
using namespace fake::detail;

namespace {

constexpr std::int64_t kMicrosPerMs = 1000;

template <typename End>
End TakeEnd(std::deque<End>& next, End fallback) {
    if (next.empty()) return fallback;
    const End end = next.front();
    next.pop_front();
    return end;
}

// {MAXDWORD, MAXDWORD, C} with 0 < C < MAXDWORD: a read ends with the
// first bytes, or after C ms without any.
bool EndsWithFirstBytes(const COMMTIMEOUTS& t) {
    return t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
           t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD;
}

// When a read of `count` bytes started at `start` ends by its total
// time-out, if it has one.
std::optional<std::int64_t> TotalEnd(const COMMTIMEOUTS& t, DWORD count, std::int64_t start) {
    if (EndsWithFirstBytes(t))
        return start + std::int64_t{t.ReadTotalTimeoutConstant} * kMicrosPerMs;
    const std::int64_t totalMs =
        std::int64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant;
    if (totalMs <= 0) return std::nullopt;
    return start + totalMs * kMicrosPerMs;
}

std::optional<std::int64_t> Earlier(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// When the port is next unplugged after now, if it is.
std::optional<std::int64_t> UnpluggedAt(const Port& port) {
    for (const auto& [at, name] : Current().unplugs) {
        if (name == port.name) return at;
    }
    return std::nullopt;
}

struct ReadOutcome {
    std::int64_t endsAt = 0;
    // How many queued bytes the read may take when it ends; none after the
    // port died under it beyond those that had arrived before.
    std::optional<std::size_t> mostTaken;
    bool endless = false;
};

// Walks the arrivals of a read that waits, until its bytes are in, its
// time-outs end it, or the port dies under it.
ReadOutcome WaitForBytes(const Port& port, const COMMTIMEOUTS& t, DWORD count, bool firstBytesEnd,
                         std::int64_t start) {
    ReadOutcome outcome;
    const std::optional<std::int64_t> totalEnd = TotalEnd(t, count, start);
    const bool intervalCounts = t.ReadIntervalTimeout > 0 && !EndsWithFirstBytes(t);
    const std::int64_t intervalMicros = std::int64_t{t.ReadIntervalTimeout} * kMicrosPerMs;
    std::size_t have = port.received.size();
    std::optional<std::int64_t> lastByteAt;
    if (have > 0) lastByteAt = start;
    const std::optional<std::int64_t> deathAt = UnpluggedAt(port);
    auto limit = [&] {
        std::optional<std::int64_t> intervalEnd;
        if (intervalCounts && lastByteAt) intervalEnd = *lastByteAt + intervalMicros;
        return Earlier(totalEnd, intervalEnd);
    };
    for (const auto& [at, bytes] : port.scheduled) {
        const std::optional<std::int64_t> end = limit();
        if (deathAt && *deathAt <= at && (!end || *deathAt <= *end)) break;
        if (end && at > *end) break;
        have += bytes.size();
        lastByteAt = at;
        if (have >= count || firstBytesEnd) {
            outcome.endsAt = at;
            return outcome;
        }
    }
    const std::optional<std::int64_t> end = limit();
    if (deathAt && (!end || *deathAt <= *end)) {
        // Dead under the read: under Wine it keeps the bytes it took and
        // goes on until its total time-out, as though nothing arrived.
        outcome.mostTaken = have;
        if (!totalEnd) {
            outcome.endless = true;
            outcome.endsAt = *deathAt;
            return outcome;
        }
        outcome.endsAt = std::max(*deathAt, *totalEnd);
        return outcome;
    }
    if (!end) {
        outcome.endless = true;
        outcome.endsAt = start;
        return outcome;
    }
    outcome.endsAt = *end;
    return outcome;
}

}  // namespace

namespace fake::detail {

COMMTIMEOUTS TimeoutsOf(const Port& port) {
    if (port.timeoutsSet.empty()) return COMMTIMEOUTS{0, 0, 0, 0, 0};
    return port.timeoutsSet.back();
}

bool ReadsReturnAtOnce(const COMMTIMEOUTS& t) {
    return t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
           t.ReadTotalTimeoutConstant == 0;
}

BOOL ReadFromPort(Call call, Port& port, HandleRecord& record, BYTE* buffer, DWORD count,
                  LPDWORD bytesRead) {
    const ReadEnd how = TakeEnd(port.nextReadEnds, ReadEnd::AsTimeoutsSay);
    const COMMTIMEOUTS t = TimeoutsOf(port);
    const std::int64_t start = NowMicros();
    const std::size_t queued = port.received.size();
    ReadOutcome outcome;
    outcome.endsAt = start;
    if (record.dead) {
        // Nothing arrives on a dead handle: only its time-outs end a read.
        outcome.mostTaken = 0;
        if (!ReadsReturnAtOnce(t)) {
            const std::optional<std::int64_t> end = TotalEnd(t, count, start);
            outcome.endless = !end;
            if (end) outcome.endsAt = *end;
        }
    } else if (how == ReadEnd::EmptyAtOnce) {
        outcome.mostTaken = 0;
    } else if (ReadsReturnAtOnce(t) || queued >= count ||
               (queued > 0 && (how == ReadEnd::OnFirstBytes || EndsWithFirstBytes(t)))) {
        // Ends at once with what is queued.
    } else {
        outcome = WaitForBytes(port, t, count,
                               how == ReadEnd::OnFirstBytes || EndsWithFirstBytes(t), start);
    }
    if (outcome.endless) {
        Violation("ReadFile of " + std::to_string(count) +
                  " bytes with read time-outs that let it wait forever");
    }
    AdvanceTo(outcome.endsAt);
    const std::size_t taken =
        std::min({static_cast<std::size_t>(count), port.received.size(),
                  outcome.mostTaken.value_or(static_cast<std::size_t>(count))});
    std::copy_n(port.received.begin(), taken, buffer);
    call.data.assign(port.received.begin(), port.received.begin() + taken);
    port.received.erase(port.received.begin(), port.received.begin() + taken);
    if (bytesRead != nullptr) *bytesRead = static_cast<DWORD>(taken);
    return Logged(std::move(call), TRUE);
}

BOOL WriteToPort(Call call, Port& port, const HandleRecord& record, LPDWORD bytesWritten) {
    if (record.dead) return Failed(std::move(call), kErrorNotReady, FALSE);
    const std::vector<BYTE> bytes = call.data;
    std::size_t goingOut = bytes.size();
    if (TakeEnd(port.nextWriteEnds, port.writeEnd) == WriteEnd::HeldUp) {
        const COMMTIMEOUTS t = TimeoutsOf(port);
        const std::int64_t totalMs =
            std::int64_t{t.WriteTotalTimeoutMultiplier} * static_cast<std::int64_t>(bytes.size()) +
            t.WriteTotalTimeoutConstant;
        if (totalMs <= 0) Violation("WriteFile held up without a write time-out: it never ends");
        AdvanceTo(NowMicros() + totalMs * kMicrosPerMs);
        goingOut = bytes.size() / 2;
    }
    port.written.insert(port.written.end(), bytes.begin(), bytes.begin() + goingOut);
    if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(goingOut);
    if (port.onWrite) port.onWrite(port);
    return Logged(std::move(call), TRUE);
}

}  // namespace fake::detail
