/*
 * Builds a trace line in a buffer that the caller owns, without allocating. The Add methods pass
 * every character through Put, which keeps the text zero-terminated and, once room runs out,
 * writes a cut mark and ignores whatever follows. EndLine comes last and uses the room that Put
 * holds back, so that a cut line still ends in a newline.
 */
#include "trace/trace_text.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kCutMark[] = "...";
constexpr int kCutMarkLength = sizeof kCutMark - 1;
// Kept free at the end of the buffer: the cut mark, a newline and the zero.
constexpr int kReserved = kCutMarkLength + 2;

}  // namespace

// A capacity of 5 or less cannot hold the reserve and any text, so the object starts out cut and
// Put never writes.
CTraceText::CTraceText(char* buffer, int capacity)
    : buffer(buffer), capacity(capacity), length(0), isCut(capacity <= kReserved) {
    if (capacity > 0) buffer[0] = '\0';
}

void CTraceText::Put(char c) {
    if (isCut) return;
    // With a capacity of 256, 251 characters are stored; the next one is replaced by the mark,
    // leaving length at 254 with room for the newline and the zero.
    if (length >= capacity - kReserved) {
        for (int i = 0; i < kCutMarkLength; ++i) buffer[length++] = kCutMark[i];
        buffer[length] = '\0';
        isCut = true;
        return;
    }
    buffer[length++] = c;
    buffer[length] = '\0';
}

CTraceText& CTraceText::Add(const char* text) {
    if (text == nullptr) return *this;
    while (*text != '\0' && !isCut) Put(*text++);
    return *this;
}

CTraceText& CTraceText::Add(const char* text, int count) {
    for (int i = 0; i < count && !isCut; ++i) Put(text[i]);
    return *this;
}

CTraceText& CTraceText::AddNumber(std::int64_t value) {
    return AddPadded(value, 1);
}

CTraceText& CTraceText::AddPadded(std::int64_t value, int digits) {
    // Negative values as their magnitude in unsigned arithmetic, so that the
    // lowest value has one too.
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        Put('-');
        magnitude = 0 - magnitude;
    }
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // The sign does not count towards digits: -7 padded to 3 gives "-007".
    for (int i = count; i < digits; ++i) Put('0');
    while (count > 0) Put(reversed[--count]);
    return *this;
}

CTraceText& CTraceText::AddHexByte(std::uint8_t value) {
    Put('0');
    Put('x');
    Put(kHexDigits[value >> 4]);
    Put(kHexDigits[value & 0x0F]);
    return *this;
}

CTraceText& CTraceText::AddBytes(const std::uint8_t* bytes, std::int64_t count) {
    // Nothing is read from bytes in this case, so it may be null.
    if (count <= 0) {
        Put('-');
        return *this;
    }
    for (std::int64_t i = 0; i < count && !isCut; ++i) {
        if (i > 0) Put(' ');
        Put(kHexDigits[bytes[i] >> 4]);
        Put(kHexDigits[bytes[i] & 0x0F]);
    }
    return *this;
}

CTraceText& CTraceText::AddMillis(std::int64_t micros) {
    if (micros < 0) micros = 0;
    // Rounds to the nearest tenth of a millisecond: 1250 becomes 13 tenths, "1.3 ms", and 1249
    // becomes "1.2 ms".
    const std::int64_t tenths = (micros + 50) / 100;
    AddNumber(tenths / 10);
    Put('.');
    Put(static_cast<char>('0' + tenths % 10));
    return Add(" ms");
}

CTraceText& CTraceText::AddUtcTime(int year, int month, int day, int hour, int minute, int second,
                                   int millisecond) {
    AddPadded(year, 4).Add("-").AddPadded(month, 2).Add("-").AddPadded(day, 2).Add("T");
    AddPadded(hour, 2).Add(":").AddPadded(minute, 2).Add(":").AddPadded(second, 2);
    return Add(".").AddPadded(millisecond, 3).Add("Z");
}

CTraceText& CTraceText::EndLine() {
    if (capacity - length < 2) return *this;
    buffer[length++] = '\n';
    buffer[length] = '\0';
    return *this;
}
