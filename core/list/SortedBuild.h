// Building a sorted list's words in bulk: the packed words sorted by radix,
// the text entries ranked by key, the two kinds merged, and the result
// merged with the words already present; of equal entries the first added
// stays, and one already present wins over an added one.
//
// The build reads its store's texts and never changes the store: it takes
// words and gives words back. One thread uses a build; it shares its longer
// steps with the other cores by itself.
#pragma once

#include <cstdint>
#include <vector>

#include "core/list/EntryOrder.h"
#include "core/list/EntryStore.h"
#include "core/list/KeyRank.h"
#include "core/list/TextsToRank.h"
#include "core/rule/Collation.h"

namespace velmora {

// Moves the packed words of `words`, `store`'s, to its front, in their
// order, and gives the text entries as SortedBuild::Merge takes them.
TextsToRank SplitTextEntries(std::vector<uint64_t>& words, const EntryStore& store);

// ID-with-X words (ID card numbers ending in X or x), in the order they
// were added, sorted into their entries' order with one word for each
// entry: of its two spellings, the first added. `scratch`, where given, has
// room for as many words as `idsWithX`.
void KeepFirstSpellings(std::vector<uint64_t>& idsWithX, uint64_t* scratch = nullptr);

class SortedBuild {
  public:
    SortedBuild(const EntryStore& store, const Collation& rule);

    // `present` (ascending, no two equal) with `packed` and `texts` (each in
    // order of addition) sorted into it; `idsWithX`, where given, are the
    // ID-with-X words, in order of addition, which `packed` then holds none
    // of.
    std::vector<uint64_t> Merge(std::vector<uint64_t> present, std::vector<uint64_t> packed,
                                TextsToRank texts, std::vector<uint64_t> idsWithX = {});
    // The same with the added words of both kinds together.
    std::vector<uint64_t> Merge(std::vector<uint64_t> present, std::vector<uint64_t> added);

  private:
    // The records of texts_, in the rule's order, the first of equal ones
    // kept; gives how many are kept.
    size_t RankTexts();
    void MakePrefixes(Ranked* records, size_t from, size_t to) const;
    // The word and the text of a record's item.
    uint64_t Word(uint32_t item) const { return texts_->WordOf(store_, item); }
    std::string_view Text(uint32_t item) const { return store_.TextOf(Word(item)); }
    // Ranks entries whose prefixes are their keys' eight bytes from `prefixFrom`
    // on, where they all agree before that.
    void Rank(Ranked* begin, Ranked* end, size_t prefixFrom = 0) const;
    // Rank, on `ways` threads: split by a middle prefix, each side ranked on
    // half of them.
    void RankShared(Ranked* begin, Ranked* end, int ways, size_t prefixFrom = 0) const;
    // How many key bytes every entry of a run surely shares: those its texts'
    // common beginning decides.
    size_t SharedKeyBytes(const Ranked* run, size_t m) const;
    // Ranks a run of equal prefixes from `prefixFrom` that holds most of the
    // entries on `ways` threads, by its prefixes past those bytes, or past what
    // its texts share where that is more; a run of one entry repeated on
    // this thread. False where it cannot (an entry needs its whole key). Its
    // prefixes stay as they were.
    bool RankTieShared(Ranked* run, size_t m, int ways, size_t prefixFrom) const;
    // The middle of a sample of the prefixes of p[0, n), n at least 1024.
    static uint64_t MiddlePrefix(const Ranked* p, size_t n);
    // Sorted digit entries and ranked text entries into one run, in the
    // digits' own memory.
    std::vector<uint64_t> MergeDigitsWithTexts(std::vector<uint64_t> packed, const Ranked* ranked,
                                               size_t n);
    // Two ascending runs into one; of equal entries the one from `first` stays.
    std::vector<uint64_t> MergeRuns(const std::vector<uint64_t>& first,
                                    const std::vector<uint64_t>& second);
    // A few words into a long run, each place found by a binary search.
    void InsertFew(std::vector<uint64_t>& present, const std::vector<uint64_t>& fresh);
    // Two digit entries inline, as most of a merge's comparisons are; the
    // rest through the order.
    int Compare(uint64_t a, uint64_t b) {
        return EntryStore::IsPacked(a) && EntryStore::IsPacked(b) ? packed::Compare(a, b)
                                                                  : order_.Compare(a, b);
    }

    const EntryStore& store_;
    const Collation& rule_;
    EntryOrder order_;
    TextsToRank* texts_ = nullptr;  // while Merge ranks them
};

}  // namespace velmora
