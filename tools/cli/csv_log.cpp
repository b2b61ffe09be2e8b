#include "csv_log.h"

#include <cerrno>
#include <cstring>

#include "tool_error.h"

namespace cli {

CsvLog::CsvLog(const std::string& path, int firstChannel, int lastChannel) : path_(path) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        throw ToolError(kFailure, path + ": cannot write the CSV file: " + std::strerror(errno));
    }
    std::string header = "time";
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        header += ",ch" + std::to_string(channel);
    }
    Write(header);
}

CsvLog::~CsvLog() {
    if (file_) std::fclose(file_);
}

void CsvLog::Add(const std::string& timestamp, const std::vector<int>& values) {
    std::string row = timestamp;
    for (int value : values) row += "," + std::to_string(value);
    Write(row);
}

void CsvLog::Write(const std::string& row) {
    const std::string line = row + "\n";
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        throw ToolError(kFailure, path_ + ": writing the CSV file failed: " + std::strerror(errno));
    }
}

}  // namespace cli
