// A caller's variable with canary bytes on both sides, to prove that a call
// wrote only what it was allowed to write.
#ifndef TORVIQ_RELIABILITY_GUARDED_H
#define TORVIQ_RELIABILITY_GUARDED_H

#include <cstring>
#include <type_traits>

namespace reliability {

constexpr unsigned char kCanary = 0xC5;

template <typename T>
struct Guarded {
    static_assert(std::is_trivially_copyable<T>::value, "filled byte by byte");

    Guarded() { std::memset(this, kCanary, sizeof *this); }

    // Neither guard was written.
    bool GuardsIntact() const {
        return AllCanary(before, sizeof before) && AllCanary(after, sizeof after);
    }
    // Nothing at all was written.
    bool Untouched() const { return AllCanary(this, sizeof *this); }

    unsigned char before[64];
    T value;
    unsigned char after[64];

private:
    static bool AllCanary(const void* bytes, std::size_t count) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < count; ++i) {
            if (p[i] != kCanary) return false;
        }
        return true;
    }
};

}  // namespace reliability

#endif  // TORVIQ_RELIABILITY_GUARDED_H
