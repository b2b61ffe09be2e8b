/*
 * Builds each trace line in a buffer on the stack and hands it to the sink in one WriteLine. Both
 * functions begin with the direction mark, then add names from telnet_text, falling back to the
 * number where a lookup gives nullptr.
 */
#include "link/telnet_trace.h"

#include "link/telnet.h"
#include "link/telnet_text.h"

namespace {

// A name, or the code as a number where it has none.
void AddName(CTraceText& text, const char* name, std::uint8_t code) {
    if (name != nullptr) {
        text.Add(name);
    } else {
        text.AddNumber(code);
    }
}

void AddHead(CTraceText& text, bool sent) {
    text.Add("telnet ").Add(sent ? "> " : "< ");
}

}  // namespace

void TraceTelnetCommand(CTraceSink& trace, bool sent, std::uint8_t verb, std::uint8_t option) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    AddHead(text, sent);
    AddName(text, telnet::VerbName(verb), verb);
    text.Add(" ");
    AddName(text, telnet::OptionName(option), option);
    trace.WriteLine(text);
}

void TraceComPortCommand(CTraceSink& trace, bool sent, std::uint8_t code, const std::uint8_t* value,
                         int length) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    AddHead(text, sent);
    text.Add("SB COM-PORT-OPTION ");
    AddName(text, telnet::ComPortCommandName(code), code);
    const int client =
        code >= telnet::comport::kServerOffset ? code - telnet::comport::kServerOffset : code;
    // The rate comes high byte first: 00 00 25 80 is 0x2580, or 9600. A rate of any other length
    // is shown as raw bytes below, so value is never read past its length.
    if (client == telnet::comport::kSetBaudRate && length == 4) {
        const std::uint32_t rate = static_cast<std::uint32_t>(value[0]) << 24 |
                                   static_cast<std::uint32_t>(value[1]) << 16 |
                                   static_cast<std::uint32_t>(value[2]) << 8 | value[3];
        text.Add(" ").AddNumber(rate);
    } else if (length > 0) {
        text.Add(" ").AddBytes(value, length);
    }
    trace.WriteLine(text);
}
