// The 16 digital lines of a module as users write and read them: a string
// of 16 characters 0/1 with line 0 first, a hex word with line i as bit i,
// or "set LIST" / "clear LIST" to change some lines of the present states.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace cli {

using Lines = std::array<int, 16>;  // 0 or 1 per line

// What `do STATES` asks for: all 16 lines, or some lines set or cleared.
struct LineChange {
    enum Kind { kAll, kSet, kClear } kind = kAll;
    Lines all{};             // kAll: the new states
    std::vector<int> lines;  // kSet, kClear: the lines to change
};

// The change that `words` (one or two arguments) ask for, or nothing with
// `reason` filled in when they are not one of the accepted forms.
std::optional<LineChange> ParseLineChange(const std::vector<std::string>& words,
                                          std::string& reason);

// The states after applying `change` to `present`.
Lines ApplyLineChange(const LineChange& change, const Lines& present);

// "1001000100000000": line 0 first.
std::string LinesAsBits(const Lines& lines);
// Line i as bit i.
int LinesAsWord(const Lines& lines);

}  // namespace cli
