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
