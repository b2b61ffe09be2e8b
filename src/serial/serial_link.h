// CSerialLink: one serial port. It only moves bytes: it writes a frame in
// one write, drops or counts the received bytes the driver holds, and
// reads up to a count of bytes, waiting for them until a deadline on its
// own monotonic clock. Every operation that it starts has ended before the
// call that started it returns.
//
// One declaration for every system, one implementation file per system:
// serial_link_win32.cpp over a synchronous Win32 handle, each read's
// deadline set as its read time-out, serial_link_posix.cpp over a terminal
// device (the build defines TORVIQ_POSIX_LINK for that one). Only the
// private part below differs: each system's state and helpers.
#pragma once

#include <cstdint>

#include "serial/link_trace.h"
#include "serial/trace_sink.h"

#if defined(TORVIQ_POSIX_LINK)
#include <termios.h>
#else
#include "platform/win32.h"
#endif

// How long a write may take per byte before the bytes still to go are
// given up (and not reported).
constexpr std::int64_t kWriteAllowanceMsPerByte = 1000;

class CSerialLink {
public:
    CSerialLink();
    ~CSerialLink();

    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;

    // Opens COM<portNumber> exclusively at baudRate, 8N1. Returns 1 when the
    // link is open afterwards (also when it already was, unchanged), else 0
    // with everything acquired released again.
    int OpenPort(int portNumber, std::uint32_t baudRate);
    // Closes the port of an open link; on a closed one it does nothing, so a
    // second call is harmless (on release the device's destructor and then
    // the link's both call it). Always returns 1.
    int ClosePort();
    // Whether the port failed while it was open: its far end went away or
    // the adapter was unplugged, so that counting, reading or waiting on it
    // failed or the terminal hung up. Such a port never works again; only a
    // new opening of the device can. ClosePort keeps the mark, a successful
    // OpenPort clears it. While it is set, ReadBy takes nothing and returns
    // at its deadline.
    bool PortFailed() const { return portFailed; }
    // The rate in bits per second the port was last opened at; 0 before.
    std::uint32_t LineRate() const { return lineRate; }
    // Writes count bytes in one write, awaited up to kWriteAllowanceMsPerByte.
    // Returns count on an open link when count > 0, else 0; bytes that fail
    // to go out are not reported.
    int SendBytes(const std::uint8_t* bytes, int count);
    // When the bytes of the last SendBytes will have left the line, on
    // ClockMicros(): their time on the wire at the line's rate after the
    // write began (on POSIX also after the output queue drains), or now if
    // that has passed. A reply cannot begin earlier.
    std::int64_t RequestLeftMicros() {
        const std::int64_t now = ClockMicros();
        return requestLeftBy > now ? requestLeftBy : now;
    }
    // Number of received bytes queued by the driver; 0 on a closed link.
    int BytesWaiting();
    // Drops every byte the receive queue holds.
    void DiscardInput();
    // Monotonic time in microseconds; only differences mean anything.
    std::int64_t ClockMicros();
    // Moves up to count bytes into buffer: waits until count bytes are
    // queued or the clock reaches deadlineMicros, whichever comes first,
    // then takes what is queued, at most count. Returns how many it took,
    // every byte taken counted; 0 when none arrived by then, on a closed
    // link, or for count <= 0. A deadline already passed takes what is
    // queued at once. On a failed port it takes nothing and returns at the
    // deadline, as on a silent line.
    int ReadBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros);
    // False for an open link that a forked child inherited: a port belongs
    // to the process that opened it, so in the child the link moves no
    // bytes, OpenPort returns 0 and ClosePort closes only the child's own
    // descriptor. True otherwise (Windows has no fork).
    bool IsOwnedHere() const;

    // The link's trace (TORVIQ_TRACE, see trace_sink.h), read anew by each
    // StartTrace; the link itself traces its openings and closings.
    void StartTrace(int portNumber) { trace.Start(portNumber); }
    bool IsTracing() const { return trace.IsOn(); }
    void Trace(const CTraceText& body) { trace.WriteLine(body); }

private:
    // Marks the port failed (see PortFailed), and traces it the first time.
    void NotePortFailed() {
        if (!portFailed && IsTracing()) TracePortGone(trace);
        portFailed = true;
    }
    // Blocks without using the CPU until the clock reaches deadlineMicros.
    // Returns 0, the bytes a failed port delivers.
    int WaitOutDeadline(std::int64_t deadlineMicros);

    bool portFailed = false;
    std::uint32_t lineRate = 0;      // bits per second of the open port
    std::int64_t requestLeftBy = 0;  // see RequestLeftMicros

    CTraceSink trace;

#if defined(TORVIQ_POSIX_LINK)
    bool IsUsable() const {
        return isOpen && portFd >= 0 && IsOwnedHere();
    }
    // Sets the terminal's VMIN so that a wait for input ends only once count
    // bytes (at most 255; 0 or 1: the first byte) are queued; no call when
    // it is set so already.
    void WakeWhenQueued(int count);

    int portFd;  // the open terminal device; -1 when closed
    // The line as this link set it, VMIN included; written back whole when
    // VMIN changes, which spares reading it first.
    termios lineSettings;
    bool lineSettingsKnown;  // false after a failed change: set afresh next time
    unsigned openedInFork;   // the process's fork count when the port was opened
    bool isOpen;
#else
    bool IsUsable() const {
        return isOpen && portHandle != nullptr;
    }
    // Sets the port's time-outs so that a read ends once its bytes are in
    // or totalMs after it began; with totalMs 0, at once with what is
    // queued. A write ends at the latest kWriteAllowanceMsPerByte per byte
    // after it began. No call when they are set so already. False when the
    // port refused them.
    bool SetReadTimeout(DWORD totalMs);
    // One read of up to count bytes. It ends once they are all in or, at
    // the latest, when deadlineMicros has passed (rounded up to whole
    // milliseconds); at once with what is queued if that has passed
    // already. Returns the bytes taken, -1 when the port refused the read
    // or its time-outs.
    int ReadUntil(BYTE* buffer, int count, std::int64_t deadlineMicros);

    HANDLE portHandle;      // synchronous: every read and write returns when done
    DWORD readTimeoutMs;    // the total time-out set for reads; 0: at once
    bool readTimeoutKnown;  // false until set, and after a refused setting
    bool isOpen;
#endif
};
