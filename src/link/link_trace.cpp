/*
 * Builds each trace line in a fixed buffer on the stack, through a CTraceText over it, and hands
 * it to the sink in one WriteLine call. The two opening lines share AddOpening for their first
 * half, so success and failure read alike up to the separator. Nothing here asks whether the trace
 * is on: the caller checks that first.
 */
#include "link/link_trace.h"

namespace {

void AddOpening(CTraceText& text, bool reopening, const char* path, std::uint32_t baudRate) {
    text.Add(reopening ? "reopen " : "open ")
        .Add(path)
        .Add(" at ")
        .AddNumber(baudRate)
        .Add(" baud")
        .Add(kTraceSeparator);
}

}  // namespace

void TraceOpened(CTraceSink& trace, bool reopening, const char* path, std::uint32_t baudRate) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    AddOpening(text, reopening, path, baudRate);
    trace.WriteLine(text.Add("opened"));
}

void TraceNotOpened(CTraceSink& trace, bool reopening, const char* path, std::uint32_t baudRate,
                    const char* reason, unsigned long error) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    AddOpening(text, reopening, path, baudRate);
    text.Add("not opened: ");
    // CNetLink gives a reason each time, and 0 as the error of a failed lookup, so that line ends
    // at "not opened: name not found".
    if (reason == nullptr) {
        CTraceSink::AddOpenFailure(text, error);
    } else if (error == 0) {
        text.Add(reason);  // no system error behind it
    } else {
        text.Add(reason).Add(" ");
        CTraceSink::AddSystemError(text, error);
    }
    trace.WriteLine(text);
}

void TraceClosed(CTraceSink& trace) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    trace.WriteLine(text.Add("close").Add(kTraceSeparator).Add("closed"));
}

void TracePortGone(CTraceSink& trace) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    text.Add("port gone").Add(kTraceSeparator);
    trace.WriteLine(text.Add("calls wait out their time-out; the next one opens the port again"));
}
