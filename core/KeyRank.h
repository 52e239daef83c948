// Ranking entries by their comparison keys with the keys' first sixteen bytes
// beside each: most comparisons are decided by those heads in one array.
// Shared by the old list's lookup and the sorted list's building.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/Radix.h"

namespace velmora {

// An entry with its key's first sixteen bytes, which decide most
// comparisons without a look at the key itself.
struct Ranked {
    uint64_t head;
    uint64_t head2;
    uint64_t item;  // the caller's: which entry, and where its key is
};

// Sorts by key and keeps only the first of equal keys, first meaning the
// smallest item (callers' items grow with the order of addition): spread in
// place by the heads' first halves, then each small part by the rest;
// tie(x, y) compares the items of equal heads.
template <typename Tie>
inline void RankByKey(std::vector<Ranked>& ranked, Tie tie) {
    if (ranked.empty()) return;
    auto less = [&](const Ranked& a, const Ranked& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.head2 != b.head2) return a.head2 < b.head2;
        int c = tie(a.item, b.item);
        return c != 0 ? c < 0 : a.item < b.item;
    };
    SpreadSort(
        ranked.data(), ranked.size(), 32, [](const Ranked& r) { return r.head; },
        [&](Ranked* p, size_t m, uint64_t) { std::sort(p, p + m, less); });
    size_t kept = 1;
    for (size_t i = 1; i < ranked.size(); ++i) {
        const Ranked& last = ranked[kept - 1];
        if (ranked[i].head != last.head || ranked[i].head2 != last.head2 ||
            tie(ranked[i].item, last.item) != 0)
            ranked[kept++] = ranked[i];
    }
    ranked.resize(kept);
}

}  // namespace velmora
