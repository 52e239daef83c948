// Least-significant-digit radix passes, shared by the sorts of packed words
// and of other entries' key heads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace velmora {

// Sorts src[0, n) stably by key(x), a 64-bit value, using dst as scratch of
// the same size; `varying` has the bits in which keys differ. Passes of at
// most 11 bits share those bits evenly, and a pass in which no key differs is
// left out. Gives the array that holds the result: src or dst.
template <typename T, typename Key>
T* RadixPasses(T* src, T* dst, size_t n, uint64_t varying, Key key) {
    if (varying == 0) return src;
    constexpr int kPassBits = 11;
    int lo = __builtin_ctzll(varying), hi = 63 - __builtin_clzll(varying);
    int bits = hi - lo + 1;
    int passes = (bits + kPassBits - 1) / kPassBits;
    int width = (bits + passes - 1) / passes;
    uint64_t mask = (uint64_t{1} << width) - 1;
    uint32_t count[size_t{1} << kPassBits];
    for (int shift = lo; shift <= hi; shift += width) {
        if (((varying >> shift) & mask) == 0) continue;
        std::fill(count, count + (size_t{1} << width), 0);
        for (size_t i = 0; i < n; ++i) ++count[(key(src[i]) >> shift) & mask];
        uint32_t sum = 0;
        for (size_t v = 0; v < (size_t{1} << width); ++v) std::swap(count[v], sum), sum += count[v];
        for (size_t i = 0; i < n; ++i) dst[count[(key(src[i]) >> shift) & mask]++] = src[i];
        std::swap(src, dst);
    }
    return src;
}

}  // namespace velmora
