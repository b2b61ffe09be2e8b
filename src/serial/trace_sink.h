// CTraceSink: where the trace of one link goes. Off until Start, which reads
// TORVIQ_TRACE: unset or empty, the trace stays off and nothing is created;
// "stderr" is the standard error stream; on Windows "debug" is the debugger's
// output (OutputDebugStringA); anything else is a file, opened for appending
// and created if missing. A target that cannot be opened leaves the trace
// off. Every line is written in one call, so that the lines of threads and
// processes sharing a target never interleave.
//
// One declaration for every system, one implementation file per system:
// trace_sink_win32.cpp, trace_sink_posix.cpp. They also supply the system's
// clock, thread id and error texts of a line.
#pragma once

#include <cstdint>

#include "serial/trace_text.h"

#if !defined(TORVIQ_POSIX_LINK)
#include "platform/win32.h"
#endif

class CTraceSink {
public:
    CTraceSink();
    ~CTraceSink();

    CTraceSink(const CTraceSink&) = delete;
    CTraceSink& operator=(const CTraceSink&) = delete;

    // Closes any earlier target, reads TORVIQ_TRACE anew and opens what it
    // names, for the link of COM<portNumber>.
    void Start(int portNumber);
    void Stop();
    bool IsOn() const { return isOn; }

    // Writes one line: the UTC time to the millisecond, the thread id, the
    // port (on POSIX with the path it maps to), then body. Nothing when off.
    void WriteLine(const CTraceText& body);

    // "no such port (error 2: No such file or directory)": the words for a
    // port that failed to open with `error`, then the system's own text.
    static void AddOpenFailure(CTraceText& text, unsigned long error);
    // "(error 87: The parameter is incorrect.)"
    static void AddSystemError(CTraceText& text, unsigned long error);

private:
    bool isOn;
    // "COM3", or "COM3 /dev/ttyUSB0" where the port maps to a path.
    char port[256];
#if defined(TORVIQ_POSIX_LINK)
    int fd;
    bool ownsFd;
#else
    HANDLE file;  // null for the debugger's output
    bool ownsFile;
#endif
};
