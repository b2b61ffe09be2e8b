#include "reply_scheduler.h"

#include <algorithm>

namespace torviq_sim {

int64_t ByteTimeUs(long baudRate) {
    constexpr int64_t kBitsPerByte = 10;
    return baudRate > 0 ? kBitsPerByte * 1000000 / baudRate : 0;
}

void ReplyScheduler::Schedule(const std::vector<Piece>& pieces, int64_t nowUs, int64_t byteTimeUs) {
    int64_t cursor = nowUs;
    for (const Piece& piece : pieces) {
        cursor += static_cast<int64_t>(piece.delayMs) * 1000;
        if (piece.bytes.empty()) continue;
        if (byteTimeUs <= 0) {
            entries_.push_back({cursor, 0, nextOrder_++, piece.bytes});
            continue;
        }
        // A byte reaches the far end's queue when its stop bit has arrived;
        // the piece starts once the line is free.
        const int64_t start = std::max(cursor, lineFreeUs_);
        entries_.push_back({start + byteTimeUs, byteTimeUs, nextOrder_++, piece.bytes});
        lineFreeUs_ = start + byteTimeUs * static_cast<int64_t>(piece.bytes.size());
        cursor = lineFreeUs_;
    }
}

size_t ReplyScheduler::First(size_t except) const {
    size_t first = entries_.size();
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i == except) continue;
        if (first == entries_.size() || entries_[i].Precedes(entries_[i].taken, entries_[first])) {
            first = i;
        }
    }
    return first;
}

Bytes ReplyScheduler::TakeDue(int64_t nowUs) {
    Bytes due;
    for (;;) {
        const size_t first = First(entries_.size());
        if (first == entries_.size() || entries_[first].NextDueUs() > nowUs) break;
        // The run of the first entry's bytes that are due and go out before
        // any other entry's next byte.
        Entry& entry = entries_[first];
        const size_t rival = First(first);
        size_t end = entry.taken;
        while (end < entry.bytes.size() && entry.DueUs(end) <= nowUs &&
               (rival == entries_.size() || entry.Precedes(end, entries_[rival]))) {
            ++end;
        }
        due.insert(due.end(), entry.bytes.begin() + static_cast<std::ptrdiff_t>(entry.taken),
                   entry.bytes.begin() + static_cast<std::ptrdiff_t>(end));
        entry.taken = end;
        if (entry.taken == entry.bytes.size()) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(first));
        }
    }
    return due;
}

int64_t ReplyScheduler::NextDueUs() const {
    return entries_[First(entries_.size())].NextDueUs();
}

size_t ReplyScheduler::PendingBytes() const {
    size_t count = 0;
    for (const Entry& entry : entries_) count += entry.bytes.size() - entry.taken;
    return count;
}

}  // namespace torviq_sim
