// libFuzzer entry: every input is a line script; a broken invariant or a
// sanitizer report ends the run with the input kept as a reproducer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "line_script.h"
#include "module_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::CallOutcome outcome = fuzz::RunModuleCall(fuzz::Decode(data, size));
    if (outcome.problems.empty()) return 0;
    for (const std::string& problem : outcome.problems)
        std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
}
