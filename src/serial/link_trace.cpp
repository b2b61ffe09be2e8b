/*
 * Builds one trace line per port event in a stack buffer and hands it to the link's Trace, with
 * both opening outcomes sharing the same beginning up to the separator.
 */
#include "serial/link_trace.h"

namespace {

void AddOpening(CTraceText& text, const CSerialLink& link, const char* path,
                std::uint32_t baudRate) {
    // The failed mark picks the word, so a successful reopening must be traced before the mark is
    // cleared.
    text.Add(link.PortFailed() ? "reopen " : "open ")
        .Add(path)
        .Add(" at ")
        .AddNumber(baudRate)
        .Add(" baud")
        .Add(kTraceSeparator);
}

}  // namespace

void TraceOpened(CSerialLink& link, const char* path, std::uint32_t baudRate) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    AddOpening(text, link, path, baudRate);
    link.Trace(text.Add("opened"));
}

void TraceNotOpened(CSerialLink& link, const char* path, std::uint32_t baudRate, const char* reason,
                    unsigned long error) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    AddOpening(text, link, path, baudRate);
    text.Add("not opened: ");
    if (reason == nullptr) {
        CTraceSink::AddOpenFailure(text, error);
    } else {
        // With reason "rate refused" the line reads "not opened: rate refused ", then the system's
        // text for error.
        text.Add(reason).Add(" ");
        CTraceSink::AddSystemError(text, error);
    }
    link.Trace(text);
}

void TraceClosed(CSerialLink& link) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    link.Trace(text.Add("close").Add(kTraceSeparator).Add("closed"));
}

void CSerialLink::TracePortGone() {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    text.Add("port gone").Add(kTraceSeparator);
    // A read on a failed port looks like a silent line to its caller; this line tells them apart.
    Trace(text.Add("calls wait out their time-out; the next one opens the port again"));
}
