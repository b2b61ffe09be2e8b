// torviq's entry on Windows: the command line as the system holds it, in
// UTF-16, turned into UTF-8 for the tool. Through main() the C library
// would pass it through the ANSI code page, which maps what it cannot
// show to look-alikes: a file name's Omega to O, a full-width 2 to 2.
#include <windows.h>

#include <string>
#include <vector>

#include "run_tool.h"

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.pop_back();  // the terminating zero
    return converted;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8(argv[i]));
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return cli::RunTool(argc, pointers.data());
}
