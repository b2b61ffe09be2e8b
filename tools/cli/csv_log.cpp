/*
 * Writes analog readings as comma-separated text; the header and the later rows go through the
 * same write-and-flush step, so a failure in either is thrown the same way.
 */
#include "csv_log.h"

#include <cerrno>
#include <cstring>

#include "file_names.h"
#include "tool_error.h"

namespace cli {

CCsvLog::CCsvLog(const std::string& path, int firstChannel, int lastChannel) : path(path) {
    file = OpenFile(path, "w");
    if (!file) {
        throw CToolError(kFailure, path + ": cannot write the CSV file: " + std::strerror(errno));
    }
    std::string header = "time";
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        header += ",ch" + std::to_string(channel);
    }
    Write(header);
}

CCsvLog::~CCsvLog() {
    if (file) std::fclose(file);
}

// `values` must match the header's channels in number and order, which is not checked: for
// channels 2-3, 10 and 20 follow the timestamp as ",10,20".
void CCsvLog::Add(const std::string& timestamp, const std::vector<int>& values) {
    std::string row = timestamp;
    for (int value : values) row += "," + std::to_string(value);
    Write(row);
}

void CCsvLog::Write(const std::string& row) {
    const std::string line = row + "\n";
    // The flush is checked too, because fwrite can accept a row into its buffer that the system
    // then refuses.
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fflush(file) != 0) {
        throw CToolError(kFailure, path + ": writing the CSV file failed: " + std::strerror(errno));
    }
}

}  // namespace cli
