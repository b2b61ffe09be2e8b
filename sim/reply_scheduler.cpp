/*
 * Queues the pieces of replies with their start times and hands out the bytes that are due, merged
 * across entries. At a positive baud rate, pieces follow one another on the line: lineFreeUs
 * outlives each Schedule call, so a later reply waits for earlier ones. An entry stays queued
 * until its last byte is taken.
 */
#include "reply_scheduler.h"

#include <algorithm>

namespace torviq_sim {

int64_t WireTimeUs(size_t byteCount, long baudRate) {
    constexpr int64_t kBitMicros = int64_t{10} * 1000000;  // 10 bits per byte, in microseconds
    if (baudRate <= 0) return 0;
    const int64_t rate = baudRate;
    // Rounds up, once per piece: at 9600 baud 1 byte takes 1042 us and 3 bytes exactly 3125.
    return (static_cast<int64_t>(byteCount) * kBitMicros + rate - 1) / rate;
}

void CReplyScheduler::Schedule(const std::vector<Piece>& pieces, int64_t nowUs, long baudRate) {
    int64_t cursor = nowUs;
    for (const Piece& piece : pieces) {
        cursor += static_cast<int64_t>(piece.delayMs) * 1000;
        // An empty piece queues nothing, but its delay still postpones the next one.
        if (piece.bytes.empty()) continue;
        if (baudRate <= 0) {
            entries.push_back({cursor, 0, nextOrder++, piece.bytes});
            continue;
        }
        // A byte reaches the far end's queue when its stop bit has arrived;
        // the piece starts once the line is free.
        const int64_t start = std::max(cursor, lineFreeUs);
        entries.push_back({start, baudRate, nextOrder++, piece.bytes});
        lineFreeUs = start + WireTimeUs(piece.bytes.size(), baudRate);
        // The next delay counts from the end of this piece: 3 bytes started at 5000 us at 9600
        // baud end at 8125, so a 2 ms delay leads to 10125.
        cursor = lineFreeUs;
    }
}

// Returns entries.size() when no entry qualifies; passing that as `except` excludes none.
size_t CReplyScheduler::First(size_t except) const {
    size_t first = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == except) continue;
        if (first == entries.size() || entries[i].Precedes(entries[i].taken, entries[first])) {
            first = i;
        }
    }
    return first;
}

Bytes CReplyScheduler::TakeDue(int64_t nowUs) {
    Bytes due;
    for (;;) {
        const size_t first = First(entries.size());
        if (first == entries.size() || entries[first].NextDueUs() > nowUs) break;
        // The run of the first entry's bytes that are due and go out before
        // any other entry's next byte.
        Entry& entry = entries[first];
        // Looked up anew each round, as the erase below shifts indexes.
        const size_t rival = First(first);
        size_t end = entry.taken;
        while (end < entry.bytes.size() && entry.DueUs(end) <= nowUs &&
               (rival == entries.size() || entry.Precedes(end, entries[rival]))) {
            ++end;
        }
        due.insert(due.end(), entry.bytes.begin() + static_cast<std::ptrdiff_t>(entry.taken),
                   entry.bytes.begin() + static_cast<std::ptrdiff_t>(end));
        entry.taken = end;
        if (entry.taken == entry.bytes.size()) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(first));
        }
    }
    return due;
}

// Needs a queued entry, or the index is out of range.
int64_t CReplyScheduler::NextDueUs() const {
    return entries[First(entries.size())].NextDueUs();
}

size_t CReplyScheduler::PendingBytes() const {
    size_t count = 0;
    for (const Entry& entry : entries) count += entry.bytes.size() - entry.taken;
    return count;
}

}  // namespace torviq_sim
