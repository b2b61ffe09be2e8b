/*
 * Finds an option by scanning argv for its name and taking the next argument; numbers are parsed
 * from that text.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reliability {

std::string TextOption(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    }
    return "";
}

long NumberOption(int argc, char** argv, const char* name, long fallback, long least) {
    const std::string text = TextOption(argc, argv, name);
    // The fallback is not checked against least, so 0 with least 1 can mark an absent option.
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // For "12x" end stops at the x, so the value is refused.
    if (*end != '\0' || value < least) {
        std::fprintf(stderr, "%s wants a whole number from %ld, not \"%s\"\n", name, least,
                     text.c_str());
        std::exit(2);
    }
    return value;
}

}  // namespace reliability
