// Ranking entries by their comparison keys with the keys' first eight bytes
// beside each: most comparisons are decided by those prefixes in one array, and
// each entry of a run of equal prefixes has its whole key made once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "core/list/Radix.h"
#include "core/rule/SortKey.h"

namespace velmora {

// An entry with its key's first eight bytes, which decide most comparisons
// without a look at the key itself: eight letters of a Latin text, four
// characters of a Chinese one. Twelve bytes: a list's longest step holds
// one for each of its text entries.
#pragma pack(push, 4)
struct Ranked {
    uint64_t prefix;
    uint32_t item;  // the caller's: which entry
};
#pragma pack(pop)
static_assert(sizeof(Ranked) == 12);

// The item of an entry equal to one before it; callers' items are never 0.
constexpr uint32_t kDropped = 0;

// Calls f(begin, count) for each run of two or more neighbours of equal
// prefix(k) in [0, m).
template <typename Prefix, typename F>
void ForEachTie(size_t m, Prefix prefix, F f) {
    for (size_t i = 0; i < m;) {
        size_t j = i + 1;
        while (j < m && prefix(j) == prefix(i)) ++j;
        if (j - i > 1) f(i, j - i);
        i = j;
    }
}

// Puts run[from(k)] at k for each k in [0, m).
template <typename From>
void Reorder(Ranked* run, size_t m, From from) {
    SmallBuffer<Ranked, 256> sorted(m);
    for (size_t k = 0; k < m; ++k) sorted[k] = run[from(k)];
    std::copy(sorted.begin(), sorted.begin() + m, run);
}

// Sorts a run of equal prefixes by whole keys, equal keys by item, and drops
// all but the first of equal keys, which are equal entries (item kDropped);
// keyOf(item) gives an entry's key, valid until its next call.
template <typename KeyOf>
void RankRunByKeys(Ranked* run, size_t m, KeyOf& keyOf) {
    // On the stack for the few entries most runs hold: every core ranks at
    // once, and the heap would make them wait for one another.
    constexpr size_t kLocalBytes = 2048;
    char localBytes[kLocalBytes];
    std::string heapBytes;
    char* bytes = localBytes;
    size_t used = 0, capacity = kLocalBytes;
    SmallBuffer<size_t> begin(m + 1);
    for (size_t k = 0; k < m; ++k) {
        begin[k] = used;
        std::string_view key = keyOf(run[k].item);
        if (used + key.size() > capacity) {
            if (bytes == localBytes) heapBytes.assign(localBytes, used);
            heapBytes.resize(std::max(2 * capacity, used + key.size()));
            bytes = heapBytes.data();
            capacity = heapBytes.size();
        }
        std::memcpy(bytes + used, key.data(), key.size());
        used += key.size();
    }
    begin[m] = used;
    auto key = [&](size_t k) {
        return std::string_view(bytes + begin[k], begin[k + 1] - begin[k]);
    };
    SmallBuffer<uint32_t> order(m);
    std::iota(order.begin(), order.begin() + m, 0);
    std::sort(order.begin(), order.begin() + m, [&](uint32_t x, uint32_t y) {
        int c = CompareKeyBytes(key(x), key(y));
        return c != 0 ? c < 0 : run[x].item < run[y].item;
    });
    for (size_t k = m; k-- > 1;)
        if (key(order[k]) == key(order[k - 1])) run[order[k]].item = kDropped;
    Reorder(run, m, [&](size_t k) { return order[k]; });
}

// Where every entry of a run is surely equal to its first (same(a, b)), as
// in runs of a repeated line: keeps the first added at the run's front and
// drops the rest (item kDropped), with no prefix or key made; false otherwise.
template <typename Same>
bool DropRepeats(Ranked* run, size_t m, Same& same) {
    for (size_t k = 1; k < m; ++k)
        if (!same(run[0].item, run[k].item)) return false;
    size_t first = 0;
    for (size_t k = 1; k < m; ++k)
        if (run[k].item < run[first].item) first = k;
    std::swap(run[0], run[first]);
    for (size_t k = 1; k < m; ++k) run[k].item = kDropped;
    return true;
}

// Sorts a run whose keys agree in their first `from` bytes by the eight
// bytes from there on, prefixAt(item, from, prefix) giving them as PrefixOf does
// where that needs no key made (false otherwise), then the next eight, and
// what agrees in those up to `limit` by whole keys; a run with an entry that
// needs its key goes to whole keys at once, so that no key is made twice. A
// key that ends reads as zeros, so prefixes never order two keys against their
// bytes. The caller has asked ahead for what the run's prefixes and keys read;
// a run within it was read for the prefixes before.
template <typename PrefixAt, typename KeyOf>
void RankRunByPrefixes(Ranked* run, size_t m, size_t from, size_t limit, PrefixAt& prefixAt,
                       KeyOf& keyOf) {
    if (from >= limit) return RankRunByKeys(run, m, keyOf);
    SmallBuffer<Ranked, 256> next(m);
    for (size_t k = 0; k < m; ++k) {
        // The records are packed: a prefix is read and written whole.
        uint64_t prefix;
        if (!prefixAt(run[k].item, from, prefix)) return RankRunByKeys(run, m, keyOf);
        next[k] = {prefix, static_cast<uint32_t>(k)};
    }
    std::sort(next.begin(), next.begin() + m,
              [](const Ranked& a, const Ranked& b) { return a.prefix < b.prefix; });
    Reorder(run, m, [&](size_t k) { return next[k].item; });
    ForEachTie(
        m, [&](size_t k) { return next[k].prefix; },
        [&](size_t i, size_t count) {
            RankRunByPrefixes(run + i, count, from + 8, limit, prefixAt, keyOf);
        });
}

// How many prefixes past the one that made a run a run are read before whole
// keys decide: most ties end within a few key bytes.
constexpr size_t kDeeperPrefixes = 3;

// Ranks a run whose keys agree in their first `from` bytes: by the prefixes
// from there or from as many bytes as every entry surely shares
// (shared(run, m)), whichever is more, then whole keys.
template <typename PrefixAt, typename KeyOf, typename Shared>
void RankTie(Ranked* run, size_t m, size_t from, PrefixAt& prefixAt, KeyOf& keyOf, Shared& shared) {
    from = std::max(from, shared(run, m));
    RankRunByPrefixes(run, m, from, from + 8 * kDeeperPrefixes, prefixAt, keyOf);
}

// Sorts p[0, n) by key and drops all but the first of equal entries (item
// kDropped), first meaning the smallest item (callers' items grow with the
// order of addition, and are never 0): spread in place by the prefixes, each
// small part sorted by them, and each run of equal prefixes by the keys' next
// bytes (prefixAt), then whole keys (keyOf), whose equality is the entries';
// a run of entries surely equal by same(a, b) needs neither, and a run
// whose keys surely share a long beginning (shared(run, m) bytes of it, as
// a long common beginning gives) starts past it. fetch(item) asks ahead for
// what those read, a whole run at once so that the misses overlap. The
// prefixes are the keys' eight bytes from `prefixFrom` on, where every key of
// p[0, n) agrees before that.
template <typename PrefixAt, typename KeyOf, typename Fetch, typename Same, typename Shared>
inline void RankByKey(Ranked* p, size_t n, PrefixAt prefixAt, KeyOf keyOf, Fetch fetch, Same same,
                      Shared shared, size_t prefixFrom = 0) {
    auto finish = [&](Ranked* part, size_t m, uint64_t varying) {
        if (varying != 0)
            std::sort(part, part + m,
                      [](const Ranked& a, const Ranked& b) { return a.prefix < b.prefix; });
        ForEachTie(
            m, [&](size_t k) { return part[k].prefix; },
            [&](size_t i, size_t count) {
                for (size_t k = i; k < i + count; ++k) fetch(part[k].item);
                if (!DropRepeats(part + i, count, same))
                    RankTie(part + i, count, prefixFrom + 8, prefixAt, keyOf, shared);
            });
    };
    SpreadSort(
        p, n, 32, [](const Ranked& r) { return r.prefix; }, finish);
}

}  // namespace velmora
