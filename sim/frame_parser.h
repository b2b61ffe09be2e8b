// Splits the byte stream a module receives into request frames.
//
// A frame starts at a head byte 0xA5; its third byte gives its total length
// (at least 6); it ends with the checksum and the tail 0x24. Bytes before a
// head byte are noise. A candidate frame whose length byte is below 6, whose
// tail is wrong or whose checksum does not match is dropped up to the next
// head byte inside it, and parsing resumes there, so a good frame that
// follows noise or a broken frame is still found.
//
// A frame cut short (the sender stopped, or a corrupt length byte promises
// more than ever comes) is dropped when the owner reports a quiet line with
// Flush().
#ifndef TORVIQ_SIM_FRAME_PARSER_H
#define TORVIQ_SIM_FRAME_PARSER_H

#include <string>
#include <vector>

#include "frame.h"

namespace torviq_sim {

struct ParsedItem {
    bool isFrame;        // a valid request frame; otherwise dropped bytes
    Bytes bytes;         // the frame, or the bytes dropped
    std::string reason;  // why the bytes were dropped; empty for a frame
};

class CFrameParser {
public:
    // Takes received bytes; returns the frames completed and the bytes
    // dropped, in the order they were received.
    std::vector<ParsedItem> Feed(const uint8_t* data, size_t count);

    // The line has gone quiet: nothing still held can become a frame by
    // itself, so every incomplete candidate is dropped.
    std::vector<ParsedItem> Flush();

    // Bytes held while a frame is incomplete.
    size_t Pending() const { return pending.size(); }

private:
    void Parse(std::vector<ParsedItem>& items);
    // Drops the candidate at the front up to the next head byte within its
    // first `span` bytes.
    void DropCandidate(size_t span, const std::string& reason, std::vector<ParsedItem>& items);

    Bytes pending;
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_FRAME_PARSER_H
