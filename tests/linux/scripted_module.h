// The module end of a PtyLine, played by a thread of the test: it takes one
// request off the line and answers with a script of pieces, each written
// after its own pause, then optionally hangs the line up. SIGALRM is blocked
// in that thread, so a timer of the test interrupts the caller's thread.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "pty_line.h"

namespace linux_tests {

using Bytes = std::vector<std::uint8_t>;

struct Piece {
    int pauseMs;  // before the piece is written
    Bytes bytes;
};

class ScriptedModule {
public:
    // Starts reading the line after startAfterMs. It first drops skipBytes
    // bytes (what the line held before the request), then takes
    // requestLength bytes as the request.
    ScriptedModule(PtyLine& line, std::size_t requestLength, std::vector<Piece> script,
                   bool hangUpAtEnd = false, std::size_t skipBytes = 0, int startAfterMs = 0);
    // Waits for the script to end.
    ~ScriptedModule();
    ScriptedModule(const ScriptedModule&) = delete;
    ScriptedModule& operator=(const ScriptedModule&) = delete;

    // The request as it arrived (shorter when it did not all arrive within
    // a few seconds); valid once Finish has returned.
    const Bytes& request() const { return request_; }
    // Waits for the script to end.
    void Finish();

private:
    void Run(std::size_t requestLength, std::size_t skipBytes, bool hangUpAtEnd, int startAfterMs);

    PtyLine& line_;
    std::vector<Piece> script_;
    Bytes request_;
    std::thread thread_;
};

// The script's pieces: `reply` cut into pieces of pieceSize bytes (the first
// one firstSize bytes; 0 for either: all that is left), each after pauseMs.
std::vector<Piece> InPieces(const Bytes& reply, std::size_t firstSize, std::size_t pieceSize,
                            int pauseMs);

// Bytes the line's receive queue holds, as the test's own descriptor sees
// them, once at least `expected` are there or a second has passed.
int QueuedAfterSettling(const PtyLine& line, int expected);

}  // namespace linux_tests
