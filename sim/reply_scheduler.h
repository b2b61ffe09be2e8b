// Holds reply bytes until they are due on the line.
//
// Times are microseconds on any steady clock the owner chooses. Without
// pacing a piece is due as a whole once its delay has passed; with pacing
// every byte takes its time on the line (10 bits per byte at the line's baud
// rate), is due once it has wholly arrived, and replies do not overlap. Due
// times are counted from the start of each piece at the exact rate, rounded
// up to the microsecond, so that no reply ever beats the wire.
#ifndef TORVIQ_SIM_REPLY_SCHEDULER_H
#define TORVIQ_SIM_REPLY_SCHEDULER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"
#include "piece.h"

namespace torviq_sim {

// Time of `byteCount` bytes on the line at `baudRate`, 10 bits each (start
// bit, 8 data bits, stop bit), rounded up to the microsecond. 0 (no pacing)
// for a baud rate of 0 or less.
int64_t WireTimeUs(size_t byteCount, long baudRate);

class CReplyScheduler {
public:
    // Schedules a reply's pieces from `nowUs` on a line of `baudRate`; a
    // rate of 0 sends each piece at once when due.
    void Schedule(const std::vector<Piece>& pieces, int64_t nowUs, long baudRate);

    // The bytes due at `nowUs`, in the order they go out.
    Bytes TakeDue(int64_t nowUs);

    // When the next bytes fall due; only meaningful when !Empty().
    int64_t NextDueUs() const;
    bool Empty() const { return entries.empty(); }
    // How many bytes are still to go out.
    size_t PendingBytes() const;

private:
    // One piece: byte i falls due once i + 1 bytes have crossed a line of
    // baudRate from startUs (all at once at startUs for 0); the first
    // `taken` of them have gone out.
    struct Entry {
        int64_t startUs;
        long baudRate;
        uint64_t order;  // keeps equal due times in scheduling order
        Bytes bytes;
        size_t taken = 0;

        int64_t DueUs(size_t index) const { return startUs + WireTimeUs(index + 1, baudRate); }
        int64_t NextDueUs() const { return DueUs(taken); }
        // Whether byte `index` of this entry goes out before the next byte
        // of `other`.
        bool Precedes(size_t index, const Entry& other) const {
            const int64_t due = DueUs(index);
            const int64_t otherDue = other.NextDueUs();
            return due != otherDue ? due < otherDue : order < other.order;
        }
    };
    // The index of the entry whose next byte goes out first, leaving out
    // the entry at `except`; entries.size() if there is none.
    size_t First(size_t except) const;

    std::vector<Entry> entries;  // each with bytes still to go out
    uint64_t nextOrder = 0;
    int64_t lineFreeUs = 0;  // with pacing: when the last byte has gone out
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_REPLY_SCHEDULER_H
