/*
 * Walks the numeric entries of /proc and, for each process but this one, compares the link target
 * of every descriptor with the path. A directory that cannot be opened, such as that of a process
 * that has just ended, counts as zero instead of failing the scan.
 */
#include "open_descriptors.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <string>

namespace {

bool IsNumber(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

int CountDescriptorsOf(const std::string& processDir, const std::string& path) {
    const std::string fdDir = processDir + "/fd";
    DIR* descriptors = opendir(fdDir.c_str());
    if (descriptors == nullptr) return 0;
    int count = 0;
    while (dirent* entry = readdir(descriptors)) {
        if (!IsNumber(entry->d_name)) continue;
        char target[4096];
        const std::string link = fdDir + "/" + entry->d_name;
        // readlink does not terminate the target with a null, so the comparison below must use the
        // returned length.
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        if (length > 0 &&
            path.compare(0, std::string::npos, target, static_cast<size_t>(length)) == 0) {
            ++count;
        }
    }
    closedir(descriptors);
    return count;
}

}  // namespace

int CountDescriptorsOfOthers(const std::string& path) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return 0;
    const std::string self = std::to_string(getpid());
    int count = 0;
    while (dirent* entry = readdir(processes)) {
        // Skips names such as "self", which would count this process through an alias.
        if (!IsNumber(entry->d_name) || self == entry->d_name) continue;
        count += CountDescriptorsOf(std::string("/proc/") + entry->d_name, path);
    }
    closedir(processes);
    return count;
}
