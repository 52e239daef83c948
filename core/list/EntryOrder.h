// The comparison rule over a store's words: what the sorted build and a
// sorted list's binary search compare. Two packed words compare as integers;
// digits against a text, and two texts, as the Collation says, through
// collation keys made when needed and kept while the same entry is compared
// again.
//
// An EntryOrder reads its store and holds the keys it made: one thread at a
// time may use it, while the store does not change.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/list/EntryStore.h"
#include "core/rule/Collation.h"

namespace velmora {

// The key of one entry, while the same entry is compared again.
struct KeyCache {
    uint64_t word = ~uint64_t{0};
    SortKey made;
};

class EntryOrder {
  public:
    EntryOrder(const EntryStore& store, const Collation& rule) : store_(store), rule_(rule) {}

    // The key of word `w`, valid until the next KeyOf with the same cache.
    std::string_view KeyOf(uint64_t w, KeyCache& cache) const;
    // -1, 0 or +1, each word's key kept in its own cache.
    int Compare(uint64_t a, uint64_t b, KeyCache& cacheA, KeyCache& cacheB) const;
    // The same with the order's own caches.
    int Compare(uint64_t a, uint64_t b) { return Compare(a, b, cacheA_, cacheB_); }
    // The packed word `digitWord` of digits alone, spelled as `digits`,
    // against the text entry `text`: for a merge that spells each word once
    // for the many texts it meets.
    int CompareSpelled(uint64_t digitWord, std::string_view digits, uint64_t text) {
        return CompareSpelled(digitWord, digits, text, cacheA_, cacheB_);
    }

    // Word `w` against an entry given as text. `packed` is the entry's
    // packed word, or ~0 where it has none; `key` its key where the caller
    // made it already, else null (it is then made where needed).
    int CompareWith(uint64_t w, std::string_view entry, uint64_t packed, const SortKey* key) const;

    const EntryStore& Store() const { return store_; }
    const Collation& Rule() const { return rule_; }

  private:
    int CompareSpelled(uint64_t digitWord, std::string_view digits, uint64_t text,
                       KeyCache& digitCache, KeyCache& textCache) const;

    const EntryStore& store_;
    const Collation& rule_;
    KeyCache cacheA_, cacheB_;
};

// A sorted store's binary search for `entry`: found or not, and the
// position of the equal entry or of the first one after it.
bool FindSorted(const EntryStore& store, const Collation& rule, std::string_view entry, int& index);

}  // namespace velmora
