// CLink: one line to the modules, as the device sees it. A link only moves
// bytes: it opens its line at a rate, writes a frame in one write, drops or
// counts the received bytes queued for it, and reads up to a count of them,
// waiting until a deadline on ClockMicros() (link/clock.h). Every operation
// that it starts has ended before the call that started it returns.
//
// What a port number leads to, and so which kind of link serves it, is
// decided in src/ports/, which builds the link; the serial links of
// link/serial_link.h are one kind. This header holds no platform header, so
// that the device and the tests see only these operations.
#pragma once

#include <cstdint>

class CTraceSink;

class CLink {
public:
    CLink() = default;
    virtual ~CLink() = default;

    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;

    // The reply time-out, given before each opening: a link that reaches
    // its line through a network bounds its connecting by it. Others ignore it.
    virtual void BoundOpeningBy(int replyTimeoutMs) { (void)replyTimeoutMs; }
    // Opens the line at baudRate (bits per second), for this link alone.
    // Returns 1 when the link is open afterwards (also when it already was,
    // unchanged), else 0 with everything acquired released again.
    virtual int OpenPort(std::uint32_t baudRate) = 0;
    // Closes an open link; on a closed one it does nothing, so a second call
    // is harmless. Always returns 1.
    virtual int ClosePort() = 0;
    // Whether the line failed while it was open (its far end went away, the
    // adapter was unplugged): it never works again; only a new opening can
    // mend it. ClosePort keeps the mark, a successful OpenPort clears it.
    // While it is set, ReadBy takes nothing and returns at its deadline.
    virtual bool PortFailed() const = 0;
    // The rate the link was last opened at; 0 before.
    virtual std::uint32_t LineRate() const = 0;
    // Writes count bytes in one write. Returns count on an open link when
    // count > 0, else 0; bytes that fail to go out (a line gone) are not
    // reported. A write that the line holds up (flow control, a full
    // queue) longer than the bound of BoundWrites is given up, what the
    // driver still holds of it dropped, and the bytes that went out are
    // returned: fewer than count.
    virtual int SendBytes(const std::uint8_t* bytes, int count) = 0;
    // How long a write may take, in microseconds from when it begins; kept
    // across openings, and taken by the next opening or read where the
    // system holds it in the port's settings. Until set: one second.
    void BoundWrites(std::int64_t micros) { writeBoundMicros = micros > 0 ? micros : 1; }
    // When the bytes of the last SendBytes will have left the line, on
    // ClockMicros(), or now if that has passed. A reply cannot begin earlier.
    virtual std::int64_t RequestLeftMicros() = 0;
    // Number of received bytes queued for the link; 0 on a closed link.
    virtual int BytesWaiting() = 0;
    // Drops every byte that has been received and not yet read.
    virtual void DiscardInput() = 0;
    // Moves up to count bytes into buffer: waits until count bytes are
    // queued or the clock reaches deadlineMicros, whichever comes first,
    // then takes what is queued, at most count. Returns how many it took; 0
    // when none arrived by then, on a closed link, or for count <= 0. A
    // deadline already passed takes what is queued at once. On a failed line
    // it takes nothing and returns at the deadline, as on a silent line.
    virtual int ReadBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) = 0;
    // False for an open link that a forked child inherited: a line belongs
    // to the process that opened it, so in the child the link moves no
    // bytes and OpenPort returns 0. True otherwise.
    virtual bool IsOwnedHere() const = 0;

    // Why the last OpenPort returned 0, as the system's code: what the
    // system said of the opening, or the code the system has for what the
    // link found (in use, not a serial port, rate refused). 0 once open.
    unsigned long OpenError() const { return openError; }

    // Where the link traces its own events (opening, closing, the line
    // found gone); the device owns the sink and outlives the link. Null:
    // no trace.
    void TraceTo(CTraceSink* sink) { trace = sink; }

protected:
    CTraceSink* Trace() const { return trace; }
    std::int64_t WriteBoundMicros() const { return writeBoundMicros; }
    // What an OpenPort returns when it fails: 0, keeping `code` as
    // OpenError(); and what it notes when it succeeds.
    int RefuseOpening(unsigned long code) {
        openError = code;
        return 0;
    }
    void NoteOpened() { openError = 0; }

private:
    CTraceSink* trace = nullptr;
    unsigned long openError = 0;
    std::int64_t writeBoundMicros = 1000000;
};
