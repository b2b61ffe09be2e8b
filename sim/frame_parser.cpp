/*
 * Settles whatever stands at the front of one pending buffer, again and again, until the buffer is
 * empty or more bytes are needed. Feed appends and then parses; Flush alternates dropping with
 * parsing. Each byte leaves the buffer once, in exactly one item.
 */
#include "frame_parser.h"

#include <algorithm>

namespace torviq_sim {

std::vector<ParsedItem> CFrameParser::Feed(const uint8_t* data, size_t count) {
    pending.insert(pending.end(), data, data + count);
    std::vector<ParsedItem> items;
    Parse(items);
    return items;
}

std::vector<ParsedItem> CFrameParser::Flush() {
    std::vector<ParsedItem> items;
    while (!pending.empty()) {
        // Parsing again matters: A5 01 40 A5 01 06 00 D0 24 waits for 64 bytes, but once A5 01 40
        // is dropped the good frame behind it comes out.
        DropCandidate(pending.size(), "incomplete frame", items);
        Parse(items);
    }
    return items;
}

void CFrameParser::DropCandidate(size_t span, const std::string& reason,
                                 std::vector<ParsedItem>& items) {
    auto end = pending.begin() + static_cast<std::ptrdiff_t>(std::min(span, pending.size()));
    // Searching from the second byte skips the candidate's own head, so at least one byte goes and
    // the loops end.
    auto nextHead = std::find(pending.begin() + 1, end, kRequestHead);
    items.push_back({false, Bytes(pending.begin(), nextHead), reason});
    pending.erase(pending.begin(), nextHead);
}

void CFrameParser::Parse(std::vector<ParsedItem>& items) {
    for (;;) {
        auto head = std::find(pending.begin(), pending.end(), kRequestHead);
        if (head != pending.begin()) {
            items.push_back({false, Bytes(pending.begin(), head), "no head byte"});
            pending.erase(pending.begin(), head);
        }
        // The length byte is the third; an emptied buffer also returns here.
        if (pending.size() <= kLengthByte) return;

        const size_t length = pending[kLengthByte];
        if (length < kMinFrameLength) {
            DropCandidate(kLengthByte + 1, "length byte below 6", items);
            continue;
        }
        if (pending.size() < length) return;

        if (pending[length - 1] != kTail) {
            DropCandidate(length, "wrong tail", items);
        } else if (Checksum(pending.data(), length - 2) != pending[length - 2]) {
            DropCandidate(length, "wrong checksum", items);
        } else {
            const auto end = pending.begin() + static_cast<std::ptrdiff_t>(length);
            items.push_back({true, Bytes(pending.begin(), end), ""});
            pending.erase(pending.begin(), end);
        }
    }
}

}  // namespace torviq_sim
