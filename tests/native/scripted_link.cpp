/*
 * Stands in for the serial link and the clock with one process-wide state: the time `now`, the
 * lines by address and the log of operations. CreateLink binds a link to the line at the target's
 * address; the link's recorded calls append an Op, act on the Line and stamp the Op with result
 * and time. Within a test, time moves only through AdvanceTo, which also hands due bytes over from
 * `scheduled` to `received`. Add a line before creating its link, since the lookup happens once,
 * and destroy open links before Reset, which frees the lines they point to.
 */
#include "scripted_link.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "link/clock.h"
#include "link/link.h"
#include "link/wire_time.h"
#include "ports/link_factory.h"
#include "ports/port_target.h"

namespace scripted {
namespace {

std::int64_t now = kClockStartMicros;
std::map<std::string, Line> lines;  // by the address the port leads to
std::vector<Op> ops;

// An earlier time changes nothing, so the clock never runs back. The current time is let through
// and delivers what is due now. All lines are served, not just the one being read.
void AdvanceTo(std::int64_t micros) {
    if (micros < now) return;
    for (auto& [address, line] : lines) {
        while (!line.scheduled.empty() && line.scheduled.begin()->first <= micros) {
            const auto first = line.scheduled.begin();
            line.received.insert(line.received.end(), first->second.begin(), first->second.end());
            line.scheduled.erase(first);
        }
    }
    now = micros;
}

// When `line` holds at least `count` bytes, on the clock; -1: never.
std::int64_t WhenQueued(const Line& line, std::size_t count) {
    if (line.received.size() >= count) return now;
    std::size_t queued = line.received.size();
    // Adds up the pieces in time order without delivering them. With 1 byte received, 2 due at
    // 2000 and 1 at 7000, a count of 4 gives 7000.
    for (const auto& [at, bytes] : line.scheduled) {
        queued += bytes.size();
        if (queued >= count) return std::max(at, now);
    }
    return -1;
}

class CScriptedLink final : public CLink {
public:
    explicit CScriptedLink(Line* line) : line(line) {}
    ~CScriptedLink() override { ClosePort(); }

    int OpenPort(std::uint32_t baudRate) override {
        Op& op = Record("OpenPort", baudRate);
        // A port without a line stays closed and returns 0. Opening an open link returns 1 but
        // keeps the old rate and counts no second opening.
        if (!isOpen && line != nullptr) {
            isOpen = true;
            failed = false;
            rate = baudRate;
            requestLeftBy = 0;
            ++line->openLinks;
            line->openings.push_back(baudRate);
        }
        return Done(op, isOpen ? 1 : 0);
    }
    int ClosePort() override {
        // Closing twice leaves no second Op, so the destructor adds nothing to the log after an
        // explicit close.
        if (!isOpen) return 1;
        Op& op = Record("ClosePort", 0);
        isOpen = false;
        --line->openLinks;
        return Done(op, 1);
    }
    bool PortFailed() const override { return failed; }
    std::uint32_t LineRate() const override { return rate; }
    int SendBytes(const std::uint8_t* bytes, int count) override {
        Op& op = Record("SendBytes", count);
        if (!isOpen || count <= 0) return Done(op, 0);
        op.data.assign(bytes, bytes + count);
        if (line->holdsWrites) {
            // Half goes out, then the write is held up until its bound.
            const int half = count / 2;
            line->written.insert(line->written.end(), bytes, bytes + half);
            AdvanceTo(now + WriteBoundMicros());
            // What was given up never leaves, so the request ends with the write. onWrite is not
            // called on this path.
            requestLeftBy = now;
            return DoneAt(half);
        }
        // Counted from the start of the write, before the callback runs: 6 bytes at 9600 baud
        // leave 6250 microseconds from now. The clock itself stays put.
        requestLeftBy = now + WireMicros(count, rate);
        line->written.insert(line->written.end(), bytes, bytes + count);
        if (line->onWrite) line->onWrite(*line);
        // The callback may have queued bytes for now: they are in.
        AdvanceTo(now);
        return DoneAt(count);
    }
    std::int64_t RequestLeftMicros() override { return std::max(requestLeftBy, now); }
    int BytesWaiting() override {
        Op& op = Record("BytesWaiting", 0);
        // Asking does not move the clock, so polling alone never brings in scheduled bytes.
        return Done(op, isOpen ? static_cast<int>(line->received.size()) : 0);
    }
    void DiscardInput() override {
        Op& op = Record("DiscardInput", 0);
        if (isOpen) {
            // Only bytes already received are dropped; scheduled ones still arrive later.
            line->purged.insert(line->purged.end(), line->received.begin(), line->received.end());
            line->received.clear();
        }
        Done(op, 0);
    }
    int ReadBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) override {
        const std::size_t index = ops.size();
        Record("ReadBy", count).deadlineMicros = deadlineMicros;
        // Returns without waiting for the deadline and without using up an entry of nextReadEnds.
        if (!isOpen || count <= 0) return DoneAt(0);
        ReadEnd end = ReadEnd::kCountOrDeadline;
        if (!line->nextReadEnds.empty()) {
            end = line->nextReadEnds.front();
            line->nextReadEnds.pop_front();
        }
        const std::size_t wanted =
            end == ReadEnd::kOnFirstBytes ? 1 : static_cast<std::size_t>(count);
        const std::int64_t ready = WhenQueued(*line, wanted);
        // Bytes due exactly at the deadline still count. A deadline already past leaves the clock
        // alone, and the read takes what is queued.
        AdvanceTo(ready >= 0 && ready <= deadlineMicros ? ready : deadlineMicros);
        // Pieces arrive whole, so more than `count` may be queued: of two 3-byte pieces, a read of
        // 4 leaves 2 for the next.
        const std::size_t taken = std::min(line->received.size(), static_cast<std::size_t>(count));
        std::copy(line->received.begin(), line->received.begin() + taken, buffer);
        ops[index].data.assign(line->received.begin(), line->received.begin() + taken);
        line->received.erase(line->received.begin(), line->received.begin() + taken);
        return DoneAt(static_cast<int>(taken));
    }
    bool IsOwnedHere() const override { return true; }

private:
    // The reference holds only until the next Op is appended, as the vector may then move its
    // elements.
    static Op& Record(const char* name, std::int64_t count) {
        Op op;
        op.name = name;
        op.count = count;
        ops.push_back(op);
        return ops.back();
    }
    static int Done(Op& op, int result) {
        op.result = result;
        op.atMicros = now;
        return result;
    }
    // Done for the last operation recorded, which a callback may have moved.
    static int DoneAt(int result) { return Done(ops.back(), result); }

    // Not owned; null if the port has no line. isOpen then never becomes true, so checking it
    // first guards each use.
    Line* line;
    bool isOpen = false;
    bool failed = false;
    std::uint32_t rate = 0;
    std::int64_t requestLeftBy = 0;
};

}  // namespace

void Line::Queue(const std::vector<std::uint8_t>& bytes) {
    received.insert(received.end(), bytes.begin(), bytes.end());
}

void Line::QueueAt(std::int64_t micros, const std::vector<std::uint8_t>& bytes) {
    if (micros <= now) {
        Queue(bytes);
        return;
    }
    scheduled.emplace(micros, bytes);
}

void Reset() {
    now = kClockStartMicros;
    lines.clear();
    ops.clear();
}

Line& AddLine(int portNumber) {
    // Created on first use; a second call for the same port returns the same line with its
    // contents. Adding other lines does not move it.
    return lines[FindPortTarget(portNumber).address];
}

std::int64_t NowMicros() {
    return now;
}

void AdvanceMicros(std::int64_t micros) {
    AdvanceTo(now + micros);
}

const std::vector<Op>& Ops() {
    return ops;
}

void RecordSleep(std::int64_t deadlineMicros) {
    Op op;
    op.name = "SleepUntil";
    op.deadlineMicros = deadlineMicros;
    // A deadline already past is still recorded, with the clock unmoved.
    if (deadlineMicros > now) AdvanceTo(deadlineMicros);
    op.atMicros = now;
    ops.push_back(op);
}

}  // namespace scripted

// In place of the library's link factory: every port leads to its scripted
// line, if the test made one.
std::unique_ptr<CLink> CreateLink(const PortTarget& target) {
    // Looks up without inserting, so that asking for an unscripted port does not create a line
    // that would open.
    const auto found = scripted::lines.find(target.address);
    scripted::Line* line = found == scripted::lines.end() ? nullptr : &found->second;
    return std::unique_ptr<CLink>(new (std::nothrow) scripted::CScriptedLink(line));
}

// In place of the system's clock.
std::int64_t ClockMicros() {
    return scripted::NowMicros();
}

// In place of the system's sleep: the clock moves on to the deadline.
// Recorded as "SleepUntil", with the deadline.
void SleepUntil(std::int64_t deadlineMicros) {
    scripted::RecordSleep(deadlineMicros);
}
