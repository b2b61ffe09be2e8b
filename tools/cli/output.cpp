/*
 * Turns readings into text or JSON and, as a separate step, writes finished text to standard
 * output. The formatting functions touch no stream. Each write goes through PrintScanned, which
 * flushes at once; Print puts the Ctrl-C check in front of it for PrintJson and PrintRows, while
 * PrintScannedJson goes round that check. RunTool calls FinishOutput last, to catch what an
 * earlier flush did not report.
 */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "numbers.h"
#include "terminal.h"
#include "tool_error.h"

namespace cli {

Json ModuleJson(int port, int address) {
    return Json{{"port", port}, {"address", address}};
}

std::string Timestamp(WallClock::time_point when) {
    // A single millisecond count supplies both the seconds and the fraction, so the two cannot
    // disagree: 1500 gives second 1 and ".500".
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(sinceEpoch % 1000));
    return text;
}

std::string Bar(int value, int width) {
    // Adding 32767, about half the divisor, rounds to the nearest character: at width 10, value
    // 3276 fills none and 3277 fills one. A value outside 0..65535 would make one of the two
    // lengths negative, and the cast to size_t would turn it into a huge one.
    const int filled = static_cast<int>((static_cast<long long>(value) * width + 32767) / 65535);
    return std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.');
}

Json InfoJson(const DeviceInfo& info) {
    return Json{{"wordA", info.wordA}, {"wordB", info.wordB}, {"wordC", info.wordC},
                {"byteA", info.byteA}, {"byteB", info.byteB}, {"byteC", info.byteC}};
}

std::vector<std::string> InfoRows(const DeviceInfo& info) {
    const auto row = [](const char* name, int value, int width) {
        char text[64];
        // The temporary string from Hex lives until the end of this statement, so its c_str()
        // stays valid for snprintf.
        std::snprintf(text, sizeof text, "  %s  %5d  %s", name, value, Hex(value, width).c_str());
        return std::string(text);
    };
    return {row("wordA", info.wordA, 4), row("wordB", info.wordB, 4), row("wordC", info.wordC, 4),
            row("byteA", info.byteA, 2), row("byteB", info.byteB, 2), row("byteC", info.byteC, 2)};
}

std::string InfoLine(const DeviceInfo& info) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "wordA %5d  wordB %5d  wordC %5d  byteA %3d  byteB %3d  byteC %3d", info.wordA,
                  info.wordB, info.wordC, info.byteA, info.byteB, info.byteC);
    return text;
}

Json LinesJson(const Lines& lines) {
    return Json{
        {"lines", lines}, {"bits", LinesAsBits(lines)}, {"word", Hex(LinesAsWord(lines), 4)}};
}

std::vector<std::string> LinesRows(const Lines& lines) {
    // Both labels are padded to 14 characters to keep the two rows of digits aligned.
    std::string low = "  lines 0-7   ";
    std::string high = "  lines 8-15  ";
    for (int i = 0; i < 8; ++i) {
        low += lines[i] ? " 1" : " 0";
        high += lines[8 + i] ? " 1" : " 0";
    }
    return {low, high,
            "  bits " + LinesAsBits(lines) + " (line 0 first), word " + Hex(LinesAsWord(lines), 4)};
}

void Print(const std::string& text) {
    if (StopRequested()) throw CInterrupted();
    PrintScanned(text);
}

void PrintScanned(const std::string& text) {
    // Cleared first, so that a failure is not reported with a stale code; EIO stands in when the
    // library sets none.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        throw COutputError(std::strerror(errno ? errno : EIO));
    }
}

void PrintJson(const Json& object) {
    Print(object.dump() + "\n");
}

void PrintScannedJson(const Json& object) {
    PrintScanned(object.dump() + "\n");
}

void PrintRows(const std::vector<std::string>& rows) {
    // Joined into one string, the rows get one Ctrl-C check and one flush, so Ctrl-C cannot stop
    // the output between two rows.
    std::string text;
    for (const auto& row : rows) text += row + "\n";
    Print(text);
}

void FinishOutput() {
    errno = 0;
    // The stream's error flag stays set after a failed write, so ferror reports it even when
    // nothing is left to flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw COutputError(std::strerror(errno ? errno : EIO));
    }
}

}  // namespace cli
