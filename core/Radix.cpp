#include "core/Radix.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

// Sorting without a copy of the words, since fresh memory costs more here
// than the passes themselves: one in-place most-significant pass (American
// flag sort) spreads the words into buckets small enough for the cache, and
// each bucket is then sorted by least-significant passes through a small
// scratch area that stays in the cache too.
class WordSorter {
  public:
    void Sort(uint64_t* a, size_t n) {
        SpreadSort(
            a, n, kBucketMax, [](uint64_t w) { return w; },
            [this](uint64_t* p, size_t m, uint64_t varying) {
                if (varying != 0) SortSmall(p, m, varying);
            });
    }

    // Sorts the words of `from` that have no bit of `skip` into `to`, which
    // has room for them; the spreading pass is the copy itself.
    size_t SortCopy(const uint64_t* from, size_t n, uint64_t skip, uint64_t* to) {
        size_t count = 0;
        uint64_t first = 0, varying = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t w = from[i];
            if (w & skip) continue;
            if (count++ == 0) first = w;
            varying |= w ^ first;
        }
        if (count <= kBucketMax || varying == 0) {
            size_t k = 0;
            for (size_t i = 0; i < n; ++i)
                if (!(from[i] & skip)) to[k++] = from[i];
            Sort(to, count);
            return count;
        }
        int hi = 63 - __builtin_clzll(varying), lo = __builtin_ctzll(varying);
        int width = std::min(kSpreadBits, hi - lo + 1);
        int shift = hi + 1 - width;
        uint64_t mask = (uint64_t{1} << width) - 1;
        std::vector<size_t> begin((size_t{1} << width) + 1, 0);
        for (size_t i = 0; i < n; ++i)
            if (!(from[i] & skip)) ++begin[((from[i] >> shift) & mask) + 1];
        for (size_t v = 1; v < begin.size(); ++v) begin[v] += begin[v - 1];
        std::vector<size_t> next(begin.begin(), begin.end() - 1);
        for (size_t i = 0; i < n; ++i) {
            uint64_t w = from[i];
            if (!(w & skip)) to[next[(w >> shift) & mask]++] = w;
        }
        for (size_t v = 0; v + 1 < begin.size(); ++v) {
            size_t bucket = begin[v + 1] - begin[v];
            if (bucket > 1) Sort(to + begin[v], bucket);
        }
        return count;
    }

  private:
    static constexpr size_t kBucketMax = size_t{1} << 15;
    static constexpr int kSpreadBits = 12;

    void SortSmall(uint64_t* a, size_t n, uint64_t varying) {
        if (n <= 48) {
            std::sort(a, a + n);
            return;
        }
        if (scratch_.size() < n) scratch_.resize(std::max(n, kBucketMax));
        uint64_t* src = RadixPasses(a, scratch_.data(), n, varying, [](uint64_t x) { return x; });
        if (src != a) std::memcpy(a, src, n * sizeof(uint64_t));
    }

    std::vector<uint64_t> scratch_;
};

}  // namespace

void RadixSort(std::vector<uint64_t>& a) {
    // Words already in order (a sorted file, the gone entries of an index)
    // cost one pass; any other order stops the pass at its first step down.
    if (std::is_sorted(a.begin(), a.end())) return;
    WordSorter().Sort(a.data(), a.size());
}

size_t RadixSortCopy(const uint64_t* from, size_t n, uint64_t skip, uint64_t* to) {
    return WordSorter().SortCopy(from, n, skip, to);
}

}  // namespace velmora
