/*
 * Turns the words a user types for digital lines into a LineChange, applies that change to known
 * states, and formats states as bits or as a number. Parsing needs no module: a set or clear keeps
 * only its line numbers, and the present states come in later through ApplyLineChange. Index i
 * means line i throughout, so the text form reads in the opposite direction to the binary digits
 * of the word.
 */
#include "line_states.h"

#include "numbers.h"

namespace cli {
namespace {

Lines LinesOfWord(int word) {
    Lines lines{};
    for (int i = 0; i < 16; ++i) lines[i] = (word >> i) & 1;
    return lines;
}

// "0,3,7" or "8-11" or a mix; every line 0 to 15.
bool ParseLineList(const std::string& text, std::vector<int>& lines, std::string& reason) {
    // `<=` lets an empty text, or the empty item after a trailing comma, reach ParseNumber and be
    // refused. "0,8-10" gives 0, 8, 9, 10; a single number is a range whose ends are equal. A
    // refusal can leave earlier items in `lines`, so the caller must discard them.
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = item.find('-');
        const auto first = ParseNumber(item.substr(0, dash));
        const auto last = dash == std::string::npos ? first : ParseNumber(item.substr(dash + 1));
        if (!first || !last || *first > 15 || *last > 15 || *first > *last) {
            reason = "'" + item + "' is not a line from 0 to 15 or a range of them";
            return false;
        }
        for (int line = *first; line <= *last; ++line) lines.push_back(line);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

std::optional<LineChange> ParseLineChange(const std::vector<std::string>& words,
                                          std::string& reason) {
    LineChange change;
    if (words.size() == 2 && (words[0] == "set" || words[0] == "clear")) {
        change.kind = words[0] == "set" ? LineChange::kSet : LineChange::kClear;
        if (!ParseLineList(words[1], change.lines, reason)) return std::nullopt;
        return change;
    }
    if (words.size() == 1 && words[0].size() == 16 &&
        words[0].find_first_not_of("01") == std::string::npos) {
        for (int i = 0; i < 16; ++i) change.all[i] = words[0][i] - '0';
        return change;
    }
    // Length 3 to 6 means the prefix and one to four digits. "0x89" sets bits 0, 3 and 7, thus
    // those lines. A bad digit falls through to the general refusal below.
    if (words.size() == 1 && words[0].size() > 2 && words[0].size() <= 6 &&
        (words[0].rfind("0x", 0) == 0 || words[0].rfind("0X", 0) == 0)) {
        const auto word = ParseNumber(words[0]);
        if (word && *word <= 0xFFFF) {
            change.all = LinesOfWord(*word);
            return change;
        }
    }
    if (words.size() == 1 && (words[0] == "set" || words[0] == "clear")) {
        reason = "'" + words[0] + "' needs the lines to change, e.g. " + words[0] + " 0,3,7";
    } else {
        std::string given;
        for (const auto& word : words) given += (given.empty() ? "" : " ") + word;
        reason = "'" + given +
                 "' is not 16 digits 0/1, a hex word 0x0000-0xFFFF, set LINES or clear LINES";
    }
    return std::nullopt;
}

Lines ApplyLineChange(const LineChange& change, const Lines& present) {
    if (change.kind == LineChange::kAll) return change.all;
    // Works on a copy, so lines not listed keep their present state. The indexes are not checked
    // here: they must be 0 to 15, as ParseLineList ensures. A line listed twice has no further
    // effect.
    Lines lines = present;
    for (int line : change.lines) lines[line] = change.kind == LineChange::kSet ? 1 : 0;
    return lines;
}

std::string LinesAsBits(const Lines& lines) {
    std::string bits;
    for (int state : lines) bits += state ? '1' : '0';
    return bits;
}

int LinesAsWord(const Lines& lines) {
    int word = 0;
    for (int i = 0; i < 16; ++i) word |= (lines[i] ? 1 : 0) << i;
    return word;
}

}  // namespace cli
