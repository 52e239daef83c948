// Scans of a text's bytes for line ends and for bytes beyond ASCII, sixteen
// at a time where the machine can: the reader's inner loops.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora {

// Whether a byte ends a line: CR, LF or NUL.
inline bool IsLineEnd(unsigned char c) {
    return c <= '\r' && (c == '\r' || c == '\n' || c == '\0');
}

// The first line end in p[from, n), or n.
inline size_t FindLineEnd(const char* p, size_t from, size_t n) {
#if defined(__SSE2__)
    for (; n - from >= 16; from += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                    _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        if (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(ends)))
            return from + static_cast<unsigned>(__builtin_ctz(m));
    }
#endif
    while (from < n && !IsLineEnd(static_cast<unsigned char>(p[from]))) ++from;
    return from;
}

// How a text's line ends are found: in its bytes, or in the 16-bit units of
// UTF-16 of one byte order counted from its first byte. A unit ends a line
// where its value is CR, LF or NUL, so that in UTF-16 a byte of those values
// within another unit (U+0D0A, U+0A00) ends none, and no line end is ever
// part of a surrogate pair.
struct LineUnits {
    size_t width = 1;
    bool bigEndian = false;

    static LineUnits Utf16(bool bigEndian) { return {2, bigEndian}; }
    // The unit at p.
    unsigned At(const char* p) const {
        auto byte = [p](size_t i) {
            return static_cast<unsigned>(static_cast<unsigned char>(p[i]));
        };
        if (width == 1) return byte(0);
        return bigEndian ? byte(0) << 8 | byte(1) : byte(1) << 8 | byte(0);
    }
    bool EndsAt(const char* p) const {
        unsigned u = At(p);
        return u <= '\r' && (u == '\r' || u == '\n' || u == 0);
    }
    // Where the first of p[0, n)'s whole units that ends a line begins, or n.
    size_t FirstEnd(const char* p, size_t n) const {
        if (width == 1) return FindLineEnd(p, 0, n);
        for (size_t i = 0; i + width <= n; i += width)
            if (EndsAt(p + i)) return i;
        return n;
    }
    // Just past the last of p[0, n)'s whole units that ends a line, or 0.
    size_t PastLastEnd(const char* p, size_t n) const {
        for (size_t i = n / width * width; i > 0; i -= width)
            if (EndsAt(p + i - width)) return i;
        return 0;
    }
};

// Whether any byte of `s` is above 0x7F, eight at a time.
inline bool HasHighByte(std::string_view s) {
    const char* p = s.data();
    size_t n = s.size();
    uint64_t any = 0;
#if defined(__SSE2__)
    __m128i v = _mm_setzero_si128();
    for (; n >= 16; p += 16, n -= 16)
        v = _mm_or_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (_mm_movemask_epi8(v) != 0) return true;
#endif
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        any |= x;
    }
    for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ULL) != 0;
}

}  // namespace velmora
