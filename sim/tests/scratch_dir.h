// A fresh folder under /tmp for a test's links and files, removed with
// whatever the test left in it.
#ifndef TORVIQ_SIM_TESTS_SCRATCH_DIR_H
#define TORVIQ_SIM_TESTS_SCRATCH_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace torviq_sim {

class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/torviq-sim-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);  // links themselves, not their targets
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_TESTS_SCRATCH_DIR_H
