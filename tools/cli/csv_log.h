// The CSV log of analog readings: a header row "time,ch0,ch1,...", then one
// row per reading with its ISO 8601 timestamp, each row flushed to the file
// as soon as it is written so that an abrupt end loses no reading.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

class CCsvLog {
public:
    // Creates (or empties) `path` and writes the header for channels
    // firstChannel..lastChannel; throws CToolError when it cannot.
    CCsvLog(const std::string& path, int firstChannel, int lastChannel);
    ~CCsvLog();
    CCsvLog(const CCsvLog&) = delete;
    CCsvLog& operator=(const CCsvLog&) = delete;

    void Add(const std::string& timestamp, const std::vector<int>& values);

private:
    void Write(const std::string& row);

    std::string path;
    std::FILE* file = nullptr;
};

}  // namespace cli
