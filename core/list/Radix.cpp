#include "core/list/Radix.h"

#include <algorithm>
#include <cstring>

#include "core/base/CorePool.h"

namespace velmora {
namespace {

// Sorting without a copy of the words, since fresh memory costs more here
// than the passes themselves: one in-place most-significant pass (American
// flag sort) spreads the words into buckets small enough for the cache, and
// each bucket is then sorted by least-significant passes through a small
// scratch area that stays in the cache too.
// From how many words a sort shares its buckets with the other cores.
constexpr size_t kShareFrom = size_t{1} << 17;

void SortBuckets(uint64_t* a, const size_t* begin, size_t buckets);

class WordSorter {
  public:
    static constexpr size_t kBucketMax = size_t{1} << 15;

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
        SortBuckets(to, begin.data(), begin.size() - 1);
        return count;
    }

  private:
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

// Sorts each bucket v of a, from begin[v] to begin[v + 1]: where they are
// many, in runs of buckets of about equal size, one for each core.
void SortBuckets(uint64_t* a, const size_t* begin, size_t buckets) {
    size_t n = begin[buckets];
    int parts = static_cast<int>(std::min<size_t>(CoreCount(), n / kShareFrom));
    auto sortRun = [&](size_t from, size_t to) {
        WordSorter sorter;
        for (size_t v = from; v < to; ++v)
            if (begin[v + 1] - begin[v] > 1) sorter.Sort(a + begin[v], begin[v + 1] - begin[v]);
    };
    if (parts < 2) return sortRun(0, buckets);
    // Part k takes the buckets that begin in its share of the words.
    auto firstOf = [&](int k) {
        return static_cast<size_t>(std::lower_bound(begin, begin + buckets, n * k / parts) - begin);
    };
    OnCores(parts, [&](int k) { sortRun(firstOf(k), firstOf(k + 1)); });
}

// The sort of many words: the first spreading pass here, the buckets it
// makes on every core.
void SortOnCores(uint64_t* a, size_t n) {
    uint64_t varying = VaryingBits(a, n, [](uint64_t w) { return w; });
    if (n < 2 * kShareFrom || CoreCount() < 2 || varying == 0) return WordSorter().Sort(a, n);
    int width = SpreadWidth(n, WordSorter::kBucketMax, varying);
    std::vector<size_t> begin((size_t{1} << width) + 1);
    SpreadPass(
        a, n, SpreadShift(varying, width), width, [](uint64_t w) { return w; }, begin.data());
    SortBuckets(a, begin.data(), begin.size() - 1);
}

}  // namespace

void RadixSort(uint64_t* a, size_t n) {
    // Words already in order (a sorted file, the gone entries of an index)
    // cost one pass; any other order stops the pass at its first step down.
    if (std::is_sorted(a, a + n)) return;
    SortOnCores(a, n);
}

size_t RadixSortCopy(const uint64_t* from, size_t n, uint64_t skip, uint64_t* to) {
    return WordSorter().SortCopy(from, n, skip, to);
}

}  // namespace velmora
