// Files the tool writes, opened by their names as typed (UTF-8).
#pragma once

#include <cstdio>
#include <string>

namespace cli {

// std::fopen of `name`; on Windows through the name's UTF-16 form, so
// that a name outside the ANSI code page is neither refused nor mapped to
// another file's.
std::FILE* OpenFile(const std::string& name, const char* mode);

}  // namespace cli
