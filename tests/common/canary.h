// The canary that tests put into a caller's variables before a call, so
// that any byte the call writes shows. The byte 0xC3 is no line state (0 or
// 1), and four of them make a negative int, which no decoded value (0 to
// 65535) or count can be.
#ifndef TORVIQ_TESTS_CANARY_H
#define TORVIQ_TESTS_CANARY_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace canary {

constexpr std::uint8_t kByte = 0xC3;
constexpr int kInt = static_cast<int>(0xC3C3C3C3u);

// Sets every byte of `object` to kByte.
template <typename T>
void Fill(T& object) {
    static_assert(std::is_trivially_copyable<T>::value, "filled byte by byte");
    // Through void*: a trivially copyable record with member initialisers
    // may still be filled byte by byte.
    std::memset(static_cast<void*>(&object), kByte, sizeof object);
}

// Whether every one of the `count` bytes is still kByte.
inline bool Intact(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        if (p[i] != kByte) return false;
    }
    return true;
}

}  // namespace canary

#endif  // TORVIQ_TESTS_CANARY_H
