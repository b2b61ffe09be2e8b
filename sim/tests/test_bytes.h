// Helpers for writing frames in tests as hex text.
#ifndef TORVIQ_SIM_TESTS_TEST_BYTES_H
#define TORVIQ_SIM_TESTS_TEST_BYTES_H

#include <cstdlib>
#include <sstream>
#include <string>

#include "frame.h"

namespace torviq_sim {

// "A5 01 06 00 D0 24" -> bytes.
inline Bytes Hex(const std::string& text) {
    Bytes bytes;
    std::istringstream words(text);
    std::string word;
    while (words >> word)
        bytes.push_back(static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    return bytes;
}

// A request frame with its length byte and checksum filled in.
inline Bytes Request(uint8_t address, uint8_t command, const Bytes& payload = {}) {
    Bytes frame{kRequestHead, address, static_cast<uint8_t>(payload.size() + 6), command};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(Checksum(frame.data(), frame.size()));
    frame.push_back(kTail);
    return frame;
}

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_TESTS_TEST_BYTES_H
