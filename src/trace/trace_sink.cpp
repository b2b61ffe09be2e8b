// What the trace sinks of both systems share.
#include "trace/trace_sink.h"

void CTraceSink::NamePort(int portNumber, const char* leadsTo) {
    CTraceText text(port, static_cast<int>(sizeof port));
    text.Add("COM").AddNumber(portNumber);
    if (leadsTo != nullptr && leadsTo[0] != '\0') text.Add(" ").Add(leadsTo);
}
