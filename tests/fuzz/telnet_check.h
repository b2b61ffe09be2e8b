// The checks of the Telnet fuzzer, shared with its seed test: one input is
// a split stride (its first byte) and what an RFC 2217 server sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Runs the input through the client session whole (in reads of a link's
// size) and in small pieces, and returns every broken invariant: the same
// data, answers and stage however the stream is split; no more data than
// came in; at most one answer per command received; the data read back
// unaltered once escaped.
std::vector<std::string> CheckTelnetStream(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
