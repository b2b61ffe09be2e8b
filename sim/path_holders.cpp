/*
 * Scans the descriptor links of the numeric entries in /proc for a device path, then words the
 * pids found as a short text. Paths are compared as text, so the caller passes a resolved device
 * path rather than a symlink to it. A process whose fd folder cannot be opened is passed over, so
 * an empty result does not prove that the device is free.
 */
#include "path_holders.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace torviq_sim {
namespace {

std::string LinkTarget(const std::string& path) {
    char target[4096] = {};
    // readlink writes no terminator, so the returned length bounds the string; a descriptor closed
    // since the listing gives an empty one.
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// Whether descriptor `fd` of process `pid` (its /proc link `target`) opens
// `device`; a pty's master side (/dev/ptmx) counts for its slave, as its
// fdinfo's tty-index tells.
bool Opens(const std::string& pid, const std::string& fd, const std::string& target,
           const std::string& device) {
    if (target == device) return true;
    const std::string pts = "/dev/pts/";
    if (device.compare(0, pts.size(), pts) != 0 || target.size() < 5 ||
        target.compare(target.size() - 5, 5, "/ptmx") != 0) {
        return false;
    }
    std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
    for (std::string key; info >> key;) {
        std::string value;
        info >> value;
        // For /dev/pts/5 the value must be "5".
        if (key == "tty-index:") return value == device.substr(pts.size());
    }
    return false;
}

}  // namespace

std::vector<long> HoldersOf(const std::string& device) {
    std::vector<long> holders;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return holders;
    while (const dirent* process = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        const std::string fdDir = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr) continue;
        bool holds = false;
        while (const dirent* fd = readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            // Several matching descriptors still add the pid only once.
            holds |=
                Opens(process->d_name, fd->d_name, LinkTarget(fdDir + "/" + fd->d_name), device);
        }
        closedir(fds);
        if (holds) holders.push_back(pid);
    }
    closedir(processes);
    return holders;
}

std::string NameHolders(const std::vector<long>& holders) {
    constexpr size_t kNamed = 3;
    std::string names;
    for (size_t i = 0; i < holders.size() && i < kNamed; ++i) {
        std::string name;
        // Reads up to the first blank; a process that has ended meanwhile leaves the name empty.
        std::ifstream("/proc/" + std::to_string(holders[i]) + "/comm") >> name;
        names +=
            (i == 0 ? "process " : ", process ") + std::to_string(holders[i]) + " (" + name + ")";
    }
    // Five holders give three names and " and 2 more".
    if (holders.size() > kNamed)
        names += " and " + std::to_string(holders.size() - kNamed) + " more";
    return names;
}

}  // namespace torviq_sim
