// CTraceText: one line of trace text built in a fixed buffer that its owner
// keeps on the stack, so that tracing an exchange never allocates. Text that
// does not fit is cut off, and the text then ends in "..." so that a cut
// line is recognisable as one.
#pragma once

#include <cstdint>

// Room for the longest line: the hex of a 255-byte reply (765 characters)
// and of a request, with the time, thread, port and words around them.
constexpr int kTraceLineCapacity = 1536;
// Between the fields of a line.
constexpr char kTraceSeparator[] = " | ";

class CTraceText {
public:
    CTraceText(char* buffer, int capacity);

    CTraceText& Add(const char* text);
    CTraceText& Add(const char* text, int count);
    CTraceText& AddNumber(std::int64_t value);
    // value as at least `digits` decimal digits, zeros in front.
    CTraceText& AddPadded(std::int64_t value, int digits);
    // "0xA5"
    CTraceText& AddHexByte(std::uint8_t value);
    // "A5 03 06 21 F3 24"; "-" for none.
    CTraceText& AddBytes(const std::uint8_t* bytes, std::int64_t count);
    // A duration as milliseconds with one decimal: "1000.4 ms".
    CTraceText& AddMillis(std::int64_t micros);
    // "2026-12-25T00:31:02.123Z"
    CTraceText& AddUtcTime(int year, int month, int day, int hour, int minute, int second,
                           int millisecond);
    // The end of a line, "\n", which is added even to a cut line.
    CTraceText& EndLine();

    // The text so far, always terminated by a zero.
    const char* Text() const { return buffer; }
    int Length() const { return length; }

private:
    void Put(char c);

    char* buffer;
    int capacity;  // including the terminating zero
    int length;
    bool isCut;
};
