// Starts a program with its standard output in a file, for the tests of
// the simulator as a program.
#ifndef TORVIQ_SIM_TESTS_SPAWN_LOGGED_H
#define TORVIQ_SIM_TESTS_SPAWN_LOGGED_H

#include <fcntl.h>
#include <spawn.h>

#include <string>
#include <vector>

extern char** environ;

namespace torviq_sim {

// Runs args[0] with args, its stdout written to logPath; true when it started.
inline bool SpawnLogged(std::vector<std::string> args, const std::string& logPath, pid_t& pid) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t output;
    posix_spawn_file_actions_init(&output);
    posix_spawn_file_actions_addopen(&output, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int status = posix_spawn(&pid, argv[0], &output, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&output);
    return status == 0;
}

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_TESTS_SPAWN_LOGGED_H
