/*
 * Hands the name's bytes unchanged to std::fopen; null means failure.
 */
#include "file_names.h"

namespace cli {

std::FILE* OpenFile(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

}  // namespace cli
