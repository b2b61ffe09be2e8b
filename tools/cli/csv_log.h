// The CSV log of analog readings: a header row "time,ch0,ch1,...", then one
// row per reading with its ISO 8601 timestamp, each row flushed to the file
// as soon as it is written so that an abrupt end loses no reading.
#ifndef TORVIQ_CLI_CSV_LOG_H
#define TORVIQ_CLI_CSV_LOG_H

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

class CsvLog {
public:
    // Creates (or empties) `path` and writes the header for channels
    // firstChannel..lastChannel; throws ToolError when it cannot.
    CsvLog(const std::string& path, int firstChannel, int lastChannel);
    ~CsvLog();
    CsvLog(const CsvLog&) = delete;
    CsvLog& operator=(const CsvLog&) = delete;

    void Add(const std::string& timestamp, const std::vector<int>& values);

private:
    void Write(const std::string& row);

    std::string path_;
    std::FILE* file_ = nullptr;
};

}  // namespace cli

#endif  // TORVIQ_CLI_CSV_LOG_H
