/*
 * Walks UTF-8 text byte by byte, stepping over colour sequences whole and counting a column at
 * each byte that starts a character. DisplayWidth and CutToWidth both rely on ColourChangeAt for
 * this, so a measured width and a cut agree.
 */
#include "styled_text.h"

#include <cctype>

namespace cli {
namespace {

constexpr char kEscape = '\x1b';

// A byte that continues a UTF-8 character rather than starting one.
bool ContinuesCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::string Coloured(int colour, const std::string& text) {
    return "\x1b[" + std::to_string(colour) + "m" + text + "\x1b[" + std::to_string(kResetColour) +
           "m";
}

std::size_t ColourChangeAt(const std::string& text, std::size_t at) {
    if (at + 2 >= text.size() || text[at] != kEscape || text[at + 1] != '[') return 0;
    std::size_t end = at + 2;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';')) {
        ++end;
    }
    // ESC [ 9 1 m gives 5; a sequence that ends in another letter gives 0 and is counted as text.
    return end < text.size() && text[end] == 'm' ? end + 1 - at : 0;
}

std::size_t DisplayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t change = ColourChangeAt(text, i)) {
            i += change;
            continue;
        }
        if (!ContinuesCharacter(text[i])) ++width;
        ++i;
    }
    return width;
}

std::string CutToWidth(const std::string& text, std::size_t width) {
    std::size_t columns = 0;
    bool colourOn = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t change = ColourChangeAt(text, i)) {
            const std::string sequence = text.substr(i, change);
            // Only a plain reset clears the flag: ESC [ 0 ; 9 1 m leaves a colour on.
            colourOn = sequence != "\x1b[0m" && sequence != "\x1b[m";
            i += change;
            continue;
        }
        if (!ContinuesCharacter(text[i])) {
            // Checked before counting, so the last kept character retains its continuation bytes,
            // and text of exactly `width` columns is returned whole.
            if (columns == width) {
                std::string cut = text.substr(0, i);
                return colourOn ? cut + "\x1b[0m" : cut;
            }
            ++columns;
        }
        ++i;
    }
    return text;
}

}  // namespace cli
