// A hash of an entry's folded text F, for the old list's lookup: equal
// entries have equal F, so they hash alike, and no comparison key is needed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora {

// Eight bytes with their ASCII capitals in lower case; other bytes,
// those of multi-byte characters included, stay as they are.
inline uint64_t LowerWord(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = kOnes * 0x80;
    uint64_t low = x & ~kHigh;
    uint64_t fromA = low + kOnes * (0x80 - 'A');      // high bit: at least 'A'
    uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);  // high bit: beyond 'Z'
    uint64_t capital = fromA & ~pastZ & ~x & kHigh;
    return x | capital >> 2;  // 0x80 >> 2 is the case bit
}

// The hash of `text` with its ASCII letters read in lower case. F has none in
// upper case, so F hashes as itself, and so does any entry whose F is itself
// lowered (Collation::FoldsByLowering). `high` gets the top bits of all the
// bytes, so that the same pass tells whether the text is ASCII alone.
inline uint64_t HashLowered(std::string_view text, uint64_t& high) {
    constexpr uint64_t kMul = 0xC6A4A7935BD1E995ULL;
    const char* p = text.data();
    size_t n = text.size();
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * kMul);
    high = 0;
    auto mix = [&](uint64_t x) {
        high |= x;
        h = (h ^ LowerWord(x)) * kMul;
        h ^= h >> 47;
    };
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        mix(x);
    }
    if (n > 0) {
        uint64_t x = 0;
        std::memcpy(&x, p, n);
        mix(x);
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    high &= 0x8080808080808080ULL;
    return h ^ (h >> 33);
}

inline uint64_t HashLowered(std::string_view text) {
    uint64_t high;
    return HashLowered(text, high);
}

}  // namespace velmora
