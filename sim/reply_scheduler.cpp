#include "reply_scheduler.h"

#include <algorithm>

namespace torviq_sim {

int64_t ByteTimeUs(long baudRate) {
    constexpr int64_t kBitsPerByte = 10;
    return baudRate > 0 ? kBitsPerByte * 1000000 / baudRate : 0;
}

void ReplyScheduler::Add(int64_t dueUs, Bytes bytes) {
    Entry entry{dueUs, nextOrder_++, std::move(bytes)};
    auto position = std::upper_bound(
        entries_.begin(), entries_.end(), entry, [](const Entry& a, const Entry& b) {
            return a.dueUs != b.dueUs ? a.dueUs < b.dueUs : a.order < b.order;
        });
    entries_.insert(position, std::move(entry));
}

void ReplyScheduler::Schedule(const std::vector<Piece>& pieces, int64_t nowUs, int64_t byteTimeUs) {
    int64_t cursor = nowUs;
    for (const Piece& piece : pieces) {
        cursor += static_cast<int64_t>(piece.delayMs) * 1000;
        if (byteTimeUs <= 0) {
            Add(cursor, piece.bytes);
            continue;
        }
        // A byte reaches the far end's queue when its stop bit has arrived.
        for (uint8_t byte : piece.bytes) {
            const int64_t due = std::max(cursor, lineFreeUs_) + byteTimeUs;
            Add(due, Bytes{byte});
            lineFreeUs_ = due;
            cursor = due;
        }
    }
}

Bytes ReplyScheduler::TakeDue(int64_t nowUs) {
    Bytes due;
    auto end = entries_.begin();
    while (end != entries_.end() && end->dueUs <= nowUs) {
        due.insert(due.end(), end->bytes.begin(), end->bytes.end());
        ++end;
    }
    entries_.erase(entries_.begin(), end);
    return due;
}

int64_t ReplyScheduler::NextDueUs() const {
    return entries_.front().dueUs;
}

}  // namespace torviq_sim
