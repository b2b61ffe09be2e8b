// libFuzzer entry: every input is what an RFC 2217 server sends (after a
// split stride); a broken invariant or a sanitizer report ends the run
// with the input kept as a reproducer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "telnet_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> problems = fuzz::CheckTelnetStream(data, size);
    if (problems.empty()) return 0;
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
}
