// Who holds a file open, seen through /proc.
#ifndef TORVIQ_WINE_HOST_OPEN_DESCRIPTORS_H
#define TORVIQ_WINE_HOST_OPEN_DESCRIPTORS_H

#include <string>

// Counts the file descriptors of processes other than this one that refer
// to `path` (only processes whose /proc entries this one may read).
int CountDescriptorsOfOthers(const std::string& path);

#endif  // TORVIQ_WINE_HOST_OPEN_DESCRIPTORS_H
