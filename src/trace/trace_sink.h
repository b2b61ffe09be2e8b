// CTraceSink: where the trace of one device goes: its exchanges, and its
// link's own events. Off until Start, which reads
// TORVIQ_TRACE: unset or empty, the trace stays off and nothing is created;
// "stderr" is the standard error stream; on Windows "debug" is the debugger's
// output (OutputDebugStringA); anything else is a file, opened for appending
// and created if missing. The words are taken in any case. A target that
// cannot be opened leaves the trace off. Every line is written in one call,
// so that the lines of threads and processes sharing a target never
// interleave.
//
// The trace never holds up a call: a line that the target cannot take at
// once (a full pipe, a reader that has gone, a file locked by another
// writer) is dropped and counted, and the next line that gets through is
// preceded by one that says how many were dropped. Writing never raises
// SIGPIPE.
//
// One declaration for every system, one implementation file per system:
// trace_sink_win32.cpp, trace_sink_posix.cpp. They also supply the system's
// clock, thread id and error texts of a line.
#pragma once

#include <cstdint>

#include "trace/trace_text.h"

class CTraceSink {
public:
    CTraceSink();
    ~CTraceSink();

    CTraceSink(const CTraceSink&) = delete;
    CTraceSink& operator=(const CTraceSink&) = delete;

    // Closes any earlier target, reads TORVIQ_TRACE anew and opens what it
    // names, for the device of COM<portNumber>. leadsTo, when not null, is
    // what the port number leads to, named beside it on every line.
    void Start(int portNumber, const char* leadsTo);
    void Stop();
    bool IsOn() const { return isOn; }

    // Writes one line: the UTC time to the millisecond, the thread id, the
    // port (with what it leads to, when Start was given that), then body.
    // Nothing when off.
    void WriteLine(const CTraceText& body) {
        if (!isOn) return;
        if (droppedLines > 0) {
            char words[96];
            CTraceText notice(words, static_cast<int>(sizeof words));
            notice.Add("trace").Add(kTraceSeparator).AddNumber(droppedLines);
            notice.Add(droppedLines == 1 ? " line" : " lines");
            notice.Add(" dropped: the target could not take them at once");
            if (!WriteComposed(notice)) {
                ++droppedLines;
                return;
            }
            droppedLines = 0;
        }
        if (!WriteComposed(body)) ++droppedLines;
    }

    // "no such port (error 2: No such file or directory)": the words for a
    // port that failed to open with `error`, then the system's own text.
    static void AddOpenFailure(CTraceText& text, unsigned long error);
    // "(error 87: The parameter is incorrect.)"
    static void AddSystemError(CTraceText& text, unsigned long error);

private:
    // Fills port: "COM3", with " " and leadsTo after it when given.
    void NamePort(int portNumber, const char* leadsTo);
    // Writes body as one line, the time, thread and port in front, if the
    // target takes it at once; false when it did not.
    bool WriteComposed(const CTraceText& body);

    bool isOn;
    std::int64_t droppedLines;  // since the last line that got through
    // "COM3", or "COM3 /dev/ttyUSB0" where the port maps to a path.
    char port[256];
    // Where lines go: on POSIX a file descriptor (-1: none), on Windows a
    // HANDLE (0: the debugger's output), held as a number so that this
    // header needs no platform header.
    std::intptr_t target;
    bool ownsTarget;
    bool isSocket;  // POSIX: standard error as a socket, written with send
};
