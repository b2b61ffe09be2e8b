/*
 * Converts between typed numbers and integers, by hand so that signs, spaces and trailing text are
 * refused.
 */
#include "numbers.h"

#include <cstdio>

namespace cli {

std::optional<int> ParseNumber(const std::string& text) {
    int base = 10;
    std::size_t start = 0;
    // A bare "0x" is too short for the prefix test, so it is read as decimal and refused at the
    // 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start == text.size()) return std::nullopt;
    long long value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Testing after each digit keeps `value` small enough that the next multiplication cannot
        // overflow long long, however long the text.
        if (value > 0x7FFFFFFF) return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string Hex(int value, int width) {
    char text[16];
    // `width` is a minimum: 5 at width 2 gives 0x05, but 300 gives 0x12C.
    std::snprintf(text, sizeof text, "0x%0*X", width, static_cast<unsigned>(value));
    return text;
}

}  // namespace cli
