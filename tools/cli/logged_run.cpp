/*
 * Reads a CSV log back into columns of times, seconds and values. ReadLoggedRun loads the whole
 * file and hands the text to ParseLoggedRun, which takes the channels from the first line and then
 * holds every later row to that header. The first line that does not fit ends the parse with an
 * exception, so a caller never gets part of a run.
 */
#include "logged_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include "file_names.h"
#include "numbers.h"
#include "tool_error.h"

namespace cli {
namespace {

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, ',')) cells.push_back(cell);
    // getline yields no cell after a final comma, so "5," would count as one cell; the empty one
    // is added to make the count two.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    return cells;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long DaysFromCivil(int year, int month, int day) {
    // The year is counted from March, so that a leap day is the last day of its year and shifts no
    // month after it. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year
    // 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The number in the `count` digits of `text` from `at`.
std::optional<int> DigitsAt(const std::string& text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Seconds since 1970 of "2026-12-24T20:22:46.624Z", as the log writes it.
std::optional<double> SecondsOf(const std::string& time) {
    constexpr char kShape[] = "0000-00-00T00:00:00.000Z";
    if (time.size() != sizeof kShape - 1) return std::nullopt;
    for (std::size_t i = 0; i < time.size(); ++i) {
        // A '0' in the shape marks a place for a digit, which DigitsAt checks below; the other
        // characters must match exactly.
        if (kShape[i] != '0' && time[i] != kShape[i]) return std::nullopt;
    }
    const auto year = DigitsAt(time, 0, 4), month = DigitsAt(time, 5, 2),
               day = DigitsAt(time, 8, 2), hour = DigitsAt(time, 11, 2),
               minute = DigitsAt(time, 14, 2), second = DigitsAt(time, 17, 2),
               millis = DigitsAt(time, 20, 3);
    // The missing parts are tested first, since the range tests read the values. Second 60 is let
    // through, as a leap second is written.
    if (!year || !month || !day || !hour || !minute || !second || !millis || *month < 1 ||
        *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const long long seconds =
        DaysFromCivil(*year, *month, *day) * 86400LL + *hour * 3600LL + *minute * 60LL + *second;
    return static_cast<double>(seconds) + *millis / 1000.0;
}

}  // namespace

LoggedRun ParseLoggedRun(const std::string& text, const std::string& name) {
    LoggedRun run;
    std::stringstream stream(text);
    std::string line;
    int number = 0;
    std::optional<double> firstSeconds;
    // Always throws, so the code after a failed check may rely on it, such as reading an optional
    // that was just tested. The message carries the number of the current line, counted from 1.
    const auto refuse = [&](const std::string& why) {
        throw CToolError(kFailure, name + ":" + std::to_string(number) + ": " + why);
    };
    while (std::getline(stream, line)) {
        ++number;
        // The file is read in binary, so a line ended by "\r\n" still has its '\r' here, which
        // would spoil the last cell.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto cells = Cells(line);
        if (number == 1) {
            if (cells.size() < 2 || cells[0] != "time") {
                refuse("not a log of torviq ai --csv (its header is time,ch0,ch1,...)");
            }
            for (std::size_t i = 1; i < cells.size(); ++i) {
                const auto channel =
                    cells[i].rfind("ch", 0) == 0 ? ParseNumber(cells[i].substr(2)) : std::nullopt;
                if (!channel || *channel > 255) refuse("column '" + cells[i] + "' is no channel");
                run.channels.push_back(*channel);
            }
            continue;
        }
        // Blank lines are passed over but still counted, so that later messages name the right
        // line. The header cannot be blank: it is checked above.
        if (line.empty()) continue;
        if (cells.size() != run.channels.size() + 1) {
            refuse(std::to_string(cells.size()) + " cells where the header has " +
                   std::to_string(run.channels.size() + 1));
        }
        const auto seconds = SecondsOf(cells[0]);
        if (!seconds) refuse("'" + cells[0] + "' is not a time such as 2026-12-24T20:22:46.624Z");
        if (!firstSeconds) firstSeconds = seconds;
        std::vector<int> values;
        for (std::size_t i = 1; i < cells.size(); ++i) {
            const auto value = ParseNumber(cells[i]);
            if (!value || *value > 65535) refuse("'" + cells[i] + "' is not a value 0-65535");
            values.push_back(*value);
        }
        run.times.push_back(cells[0]);
        // Rows at 20:22:46.624 and 20:22:47.124 give 0 and 0.5 seconds.
        run.seconds.push_back(*seconds - *firstSeconds);
        run.values.push_back(values);
    }
    // No line at all means an empty text; a header without rows passes this test and is refused by
    // the next one.
    if (number == 0) refuse("empty: not a log of torviq ai --csv");
    if (run.values.empty()) throw CToolError(kFailure, name + ": holds no readings");
    return run;
}

LoggedRun ReadLoggedRun(const std::string& path) {
    std::FILE* file = OpenFile(path, "rb");
    if (!file) {
        throw CToolError(kFailure, path + ": cannot read the log: " + std::strerror(errno));
    }
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the file is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw CToolError(kFailure, path + ": reading the log failed");
    return ParseLoggedRun(text, path);
}

}  // namespace cli
