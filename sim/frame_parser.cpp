#include "frame_parser.h"

#include <algorithm>

namespace torviq_sim {

std::vector<ParsedItem> FrameParser::Feed(const uint8_t* data, size_t count) {
    pending_.insert(pending_.end(), data, data + count);
    std::vector<ParsedItem> items;
    Parse(items);
    return items;
}

std::vector<ParsedItem> FrameParser::Flush() {
    std::vector<ParsedItem> items;
    while (!pending_.empty()) {
        DropCandidate(pending_.size(), "incomplete frame", items);
        Parse(items);
    }
    return items;
}

void FrameParser::DropCandidate(size_t span, const std::string& reason,
                                std::vector<ParsedItem>& items) {
    auto end = pending_.begin() + static_cast<std::ptrdiff_t>(std::min(span, pending_.size()));
    auto nextHead = std::find(pending_.begin() + 1, end, kRequestHead);
    items.push_back({false, Bytes(pending_.begin(), nextHead), reason});
    pending_.erase(pending_.begin(), nextHead);
}

void FrameParser::Parse(std::vector<ParsedItem>& items) {
    for (;;) {
        auto head = std::find(pending_.begin(), pending_.end(), kRequestHead);
        if (head != pending_.begin()) {
            items.push_back({false, Bytes(pending_.begin(), head), "no head byte"});
            pending_.erase(pending_.begin(), head);
        }
        if (pending_.size() <= kLengthByte) return;

        const size_t length = pending_[kLengthByte];
        if (length < kMinFrameLength) {
            DropCandidate(kLengthByte + 1, "length byte below 6", items);
            continue;
        }
        if (pending_.size() < length) return;

        if (pending_[length - 1] != kTail) {
            DropCandidate(length, "wrong tail", items);
        } else if (Checksum(pending_.data(), length - 2) != pending_[length - 2]) {
            DropCandidate(length, "wrong checksum", items);
        } else {
            items.push_back({true, Bytes(pending_.begin(), pending_.begin() + length), ""});
            pending_.erase(pending_.begin(), pending_.begin() + length);
        }
    }
}

}  // namespace torviq_sim
