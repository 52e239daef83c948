// Radix sorts: of packed words, and the passes and spreading shared with the
// sort of text entries' key prefixes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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

// A buffer of m elements of T, on the stack where m is small: most parts and
// runs of equal prefixes are small, their work is then smaller than a visit to
// the heap, and under Windows every core waits its turn at the heap.
template <typename T, size_t kLocal = 32>
class SmallBuffer {
  public:
    explicit SmallBuffer(size_t m)
        : data_(m <= kLocal ? local_ : (heap_.resize(m), heap_.data())) {}
    // A copy would point into the original's stack.
    SmallBuffer(const SmallBuffer&) = delete;
    SmallBuffer& operator=(const SmallBuffer&) = delete;
    T* begin() { return data_; }
    T& operator[](size_t k) { return data_[k]; }

  private:
    T local_[kLocal];
    std::vector<T> heap_;
    T* data_;
};

// Spreads a[0, n) in place by the `width` bits of key(x) from `shift` up
// into 2^width buckets, bucket v from begin[v] to begin[v + 1] (American flag
// sort); `begin` has room for 2^width + 1.
template <typename T, typename Key>
void SpreadPass(T* a, size_t n, int shift, int width, Key key, size_t* begin) {
    uint64_t mask = (uint64_t{1} << width) - 1;
    const size_t buckets = size_t{1} << width;
    std::fill(begin, begin + buckets + 1, 0);
    for (size_t i = 0; i < n; ++i) ++begin[((key(a[i]) >> shift) & mask) + 1];
    for (size_t v = 1; v <= buckets; ++v) begin[v] += begin[v - 1];
    // Sweeps over the buckets not yet filled, sending each element to the
    // next free place of its own bucket; the one that comes back waits for
    // the next sweep. The moves of one sweep do not depend on each other, so
    // they overlap, unlike one chain of swaps.
    SmallBuffer<size_t, 256> next(buckets);
    std::copy(begin, begin + buckets, next.begin());
    SmallBuffer<uint32_t, 256> open(buckets);
    size_t opened = 0;
    for (size_t v = 0; v < buckets; ++v)
        if (begin[v] < begin[v + 1]) open[opened++] = static_cast<uint32_t>(v);
    while (opened != 0) {
        size_t still = 0;
        for (size_t o = 0; o < opened; ++o) {
            uint32_t v = open[o];
            for (size_t at = next[v], end = begin[v + 1]; at < end; ++at)
                std::swap(a[at], a[next[(key(a[at]) >> shift) & mask]++]);
            if (next[v] < begin[v + 1]) open[still++] = v;
        }
        opened = still;
    }
}

// The bits in which the keys of a[0, n) differ.
template <typename T, typename Key>
uint64_t VaryingBits(const T* a, size_t n, Key key) {
    uint64_t first = n > 0 ? key(a[0]) : 0, varying = 0;
    for (size_t i = 1; i < n; ++i) varying |= key(a[i]) ^ first;
    return varying;
}

// How many of the highest varying bits a spreading pass over n elements
// takes: buckets of about an eighth of `small` on average, so that a part
// whose keys crowd into few of them (card numbers of a few issuers) is not
// spread into thousands of tiny ones, each finished at the cost of a large
// one.
inline int SpreadWidth(size_t n, size_t small, uint64_t varying) {
    constexpr int kSpreadBits = 12;
    int hi = 63 - __builtin_clzll(varying), lo = __builtin_ctzll(varying);
    return std::max(1, std::min({kSpreadBits, hi - lo + 1,
                                 static_cast<int>(std::bit_width(n / (small / 8 + 1)))}));
}
inline int SpreadShift(uint64_t varying, int width) {
    return 64 - __builtin_clzll(varying) - width;
}

// Sorts a[0, n) in place, not stably, by key(x), a 64-bit value, with no
// copy of the elements: a most-significant pass on the highest bits in which
// the keys differ spreads them into buckets (SpreadPass), and so on in each
// bucket until it has at most `small` elements or keys all alike;
// finish(p, m, varying) sorts such a part, `varying` having the bits in which
// its keys differ.
template <typename T, typename Key, typename Finish>
void SpreadSort(T* a, size_t n, size_t small, Key key, Finish finish) {
    if (n < 2) return;
    uint64_t varying = VaryingBits(a, n, key);
    if (n <= small || varying == 0) {
        finish(a, n, varying);
        return;
    }
    int width = SpreadWidth(n, small, varying);
    // The small parts, most calls, count on the stack.
    const size_t buckets = size_t{1} << width;
    SmallBuffer<size_t, 257> begin(buckets + 1);
    SpreadPass(a, n, SpreadShift(varying, width), width, key, begin.begin());
    for (size_t v = 0; v < buckets; ++v)
        SpreadSort(a + begin[v], begin[v + 1] - begin[v], small, key,
                   finish);  // the bits above agree now
}

// Sorts 64-bit words ascending, by radix, in place.
void RadixSort(uint64_t* words, size_t n);
inline void RadixSort(std::vector<uint64_t>& words) { RadixSort(words.data(), words.size()); }
// Writes the words of `from` that share no bit with `skip` to `to`, sorted;
// gives their count. `to` has room for all of `from`.
size_t RadixSortCopy(const uint64_t* from, size_t n, uint64_t skip, uint64_t* to);

}  // namespace velmora
