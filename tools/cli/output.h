// How torviq shows what it read: text rows for people, JSON for scripts,
// timestamps, and the bars of the watch screen.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "line_states.h"
#include "torviq_dll.h"

namespace cli {

using Json = nlohmann::ordered_json;
using WallClock = std::chrono::system_clock;

// {"port": 3, "address": 5}: where a result came from.
Json ModuleJson(int port, int address);

// ISO 8601 in UTC with milliseconds: 2026-12-24T19:55:01.123Z
std::string Timestamp(WallClock::time_point when);

// `value` of 0..65535 as a bar of `width` characters: '#' filled, '.' not.
std::string Bar(int value, int width);

// The six fields a module reports (spare is the library's, not the module's).
Json InfoJson(const DeviceInfo& info);
// "wordA 1001 (0x03E9)" and so on, one field per row, indented.
std::vector<std::string> InfoRows(const DeviceInfo& info);
// The record on one line, for the scan.
std::string InfoLine(const DeviceInfo& info);

// {"lines": [0, 1, ...], "bits": "0100...", "word": "0x0002"}
Json LinesJson(const Lines& lines);
// Two rows of eight lines each, then the bits and the word.
std::vector<std::string> LinesRows(const Lines& lines);

// Written to standard output and flushed, so that a reader of a pipe sees
// each reading as it is taken. Each throws COutputError when standard output
// refuses the text (a full disk, a pipe whose reader has gone) and, once
// Ctrl-C was pressed, CInterrupted instead of writing.
void Print(const std::string& text);
void PrintJson(const Json& object);
// The same for a scan, which reports what Ctrl-C cut short: written even
// after Ctrl-C.
void PrintScanned(const std::string& text);
void PrintScannedJson(const Json& object);
void PrintRows(const std::vector<std::string>& rows);

// Flushes what is left for standard output at the end of the run; throws
// COutputError when it did not all arrive.
void FinishOutput();

}  // namespace cli
