// The old list's index: whether an entry equals one of a store's, behind
// TStringList::Contains and IndexOf on an unsorted list.
//
// Built from a store's words once; the store is passed again to each
// question, since a list that moves takes its index along. One thread at a
// time may ask (a window of answers may use the other cores meanwhile),
// while neither store changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Collation.h"
#include "core/EntryStore.h"

namespace velmora {

// Packed words sorted, walked with a cursor, since the queries of the
// comparison step come in the rule's ascending order; text entries in a hash
// table of their folded texts, since equality needs no comparison key. The
// table is read a window of queries at a time, in parts on every core where
// the window is long, and through a pipeline within it, so that the misses of
// queries close together overlap.
class ListIndex {
  public:
    // Where the index keeps the list's packed words: a sorted copy of its
    // own, or the list's own words, which PutInLookupOrder has ordered and
    // which then must not change while the index stands.
    enum class Room { kCopy, kList };

    ListIndex(const EntryStore& list, const Collation& rule, Room room = Room::kCopy);

    // Reorders `list`'s words for an index in their own room: the packed
    // ones ascending, equal ones side by side, then the text entries in the
    // order they were kept; of an entry in two spellings, the one first in
    // the list leads.
    static void PutInLookupOrder(EntryStore& list);

    // Whether the packed word `w` is among the list's; a find is
    // remembered where `note` says so and RecordFinds was called.
    bool HasPacked(uint64_t w, bool note = false) const;
    // The first position of a text entry of `list` equal to `text`, or -1.
    int FirstTextEntry(const EntryStore& list, std::string_view text) const;
    // Whether `source`'s text entry at `index` equals one of `list`'s.
    // `generation` names the source's entries as they stand: the answers
    // are made a window ahead and kept while it stays the same.
    bool HasText(const EntryStore& list, const EntryStore& source, uint64_t generation,
                 int index) const;

    // From now on, remembers which entries HasText and a noting HasPacked
    // find.
    void RecordFinds() const;
    // The word of each entry that no question found since RecordFinds,
    // one for each set of equal entries: the first. The packed words come
    // first, then the text entries in the order of their texts. Where
    // `room` is given, they are written there once `list` has been read.
    std::vector<uint64_t> NotFound(const EntryStore& list,
                                   std::vector<uint64_t>* room = nullptr) const;

  private:
    // Of an entry in two spellings, the word first in the list's order
    // leads its run among the sorted packed words [begin, end);
    // `inListOrder()` gives the list's words of kind 6 in its order, asked
    // only where some entry has both.
    template <typename Letters>
    static void LeadWithFirstSpellings(uint64_t* begin, uint64_t* end, Letters inListOrder);
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    uint64_t HashOf(std::string_view text, std::string& scratch) const;
    size_t Home(uint64_t hash) const { return (hash >> 32) * slotCount_ >> 32; }
    size_t Next(size_t slot) const { return slot + 1 == slotCount_ ? 0 : slot + 1; }
    // From `slot` on, the slot of a text entry of `list` equal to `text`, or
    // the free one that ends the run.
    size_t Probe(const EntryStore& list, uint64_t hash, std::string_view text, size_t slot) const;
    void Insert(const EntryStore& list, uint64_t hash, uint32_t position);
    // The word of the entry a slot in use names.
    static uint64_t WordIn(const EntryStore& list, uint64_t slot);
    void FillWindow(const EntryStore& list, const EntryStore& source, uint64_t generation,
                    int index) const;
    // The answers for `source`'s entries in [from, to) as bits of `bits`,
    // counted from the window's beginning; `scratch` is the calling
    // thread's own.
    void AnswerRange(const EntryStore& list, const EntryStore& source, int from, int to,
                     uint64_t* bits, std::string& scratch) const;
    // Notes a find in the text slot `slot`, from either core: no two
    // questions equal to one another come from one source, and a store of
    // one byte disturbs no other.
    void FoundSlot(size_t slot) const {
        if (slotFound_)
            std::atomic_ref<uint8_t>(slotFound_[slot]).store(1, std::memory_order_relaxed);
    }

    const Collation& rule_;
    // Ascending; an entry there more than once has its words side by side,
    // the first one the one asked of and answered.
    const uint64_t* packed_ = nullptr;
    size_t packedCount_ = 0;
    std::unique_ptr<uint64_t[]> ownPacked_;  // in Room::kCopy
    mutable size_t cursors_[8] = {};         // one for each kind of word
    // While finds are recorded: a bit for each packed word, set by the one
    // thread that asks of them, and a byte for each slot, set from either
    // core.
    mutable std::unique_ptr<uint64_t[]> packedFound_;
    mutable std::unique_ptr<uint8_t[]> slotFound_;

    std::unique_ptr<uint64_t, Free> slots_;
    size_t slotCount_ = 0;

    // A window is answered ahead of the questions: short enough that a
    // stop waits for it no longer than a few milliseconds, long enough that
    // handing its parts to the other cores costs little.
    static constexpr int kBlock = 64;
    static constexpr int kWindow = 1 << 15;
    static constexpr int kShareFrom = 1 << 12;
    mutable uint64_t windowSource_ = 0;  // the source's generation
    mutable int windowBegin_ = 0, windowEnd_ = 0;
    mutable std::unique_ptr<uint64_t[]> windowBits_;
    mutable std::string scratch_;
    mutable std::vector<std::string> partScratch_;  // one for each part of a window
};

}  // namespace velmora
