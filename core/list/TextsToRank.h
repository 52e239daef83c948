// The text entries a sorted build ranks (core/list/SortedBuild.h), in their order
// of addition: a Ranked record of twelve bytes for each, with space for its
// key's prefix, in memory of words that the build's answer then takes.
//
// An entry's item is where its text begins, where its store names it so
// (EntryStore::NamedByPlace); else one more than its word's position among
// words kept beside, eight bytes more an entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "core/base/Buffer.h"
#include "core/base/CorePool.h"
#include "core/list/EntryStore.h"
#include "core/list/KeyRank.h"

namespace velmora {

class TextsToRank {
  public:
    // Adds `store`'s text entry `w`.
    void Add(const EntryStore& store, uint64_t w) {
        uint32_t item;
        if (!byPosition_ && store.NamedByPlace(w)) {
            item = static_cast<uint32_t>(EntryStore::PlaceOf(w));
        } else {
            if (!byPosition_) NameByPosition(store);
            words_.push_back(w);
            item = static_cast<uint32_t>(words_.size());
        }
        memory_.resize(WordsFor(count_ + 1));
        new (Bytes() + count_ * sizeof(Ranked)) Ranked{0, item};
        ++count_;
    }
    size_t Count() const { return count_; }
    // Memory for `n` entries in all.
    void Reserve(size_t n) {
        reserved_ = n;
        ReserveHuge(memory_, WordsFor(n));
        if (byPosition_) words_.reserve(n);
    }

    // The text entries of a file's pieces, read apart, in their order: part
    // k's entries are those of a store whose texts `joined` holds from
    // `bases[k]` on (EntryStore::Joined).
    static TextsToRank Joined(std::vector<TextsToRank>& parts, const EntryStore& joined,
                              const std::vector<uint64_t>& bases) {
        TextsToRank all;
        size_t n = 0;
        bool byPlace = joined.NamedByPlace(EntryStore::TextWord(joined.TextBytes(), 0));
        std::vector<size_t> first;
        for (const TextsToRank& part : parts) {
            first.push_back(n);
            n += part.count_;
            byPlace = byPlace && !part.byPosition_;
        }
        all.Reserve(n);
        if (!byPlace) {
            // Rare (past 2^32 bytes of text): each one added again.
            for (size_t k = 0; k < parts.size(); ++k) {
                Ranked* records = parts[k].Records();
                for (size_t i = 0; i < parts[k].count_; ++i) {
                    uint32_t item = records[i].item;
                    all.Add(joined, parts[k].byPosition_
                                        ? EntryStore::Moved(parts[k].words_[item - 1], bases[k])
                                        : joined.WordOfPlace(item + bases[k]));
                }
                parts[k] = {};
            }
            return all;
        }
        // One part after another, each given back once copied, so that the
        // whole and its parts are never held twice at once; each part's copy
        // on every core, its fresh memory first made present there.
        for (size_t k = 0; k < parts.size(); ++k) {
            const size_t had = all.memory_.size(), n = parts[k].count_;
            TouchOnCores(all.memory_.data() + had,
                         (WordsFor(first[k] + n) - had) * sizeof(uint64_t));
            all.memory_.resize(WordsFor(first[k] + n));
            Ranked* to = all.Records() + first[k];
            const Ranked* from = parts[k].Records();
            const int cores = n >= (size_t{1} << 18) ? CoreCount() : 1;
            OnCores(cores, [&](int c) {
                for (size_t i = n * c / cores, end = n * (c + 1) / cores; i < end; ++i)
                    new (to + i) Ranked{0, static_cast<uint32_t>(from[i].item + bases[k])};
            });
            parts[k] = {};
        }
        all.count_ = n;
        return all;
    }

    Ranked* Records() { return std::launder(reinterpret_cast<Ranked*>(memory_.data())); }
    uint64_t WordOf(const EntryStore& store, uint32_t item) const {
        return byPosition_ ? words_[item - 1] : store.WordOfPlace(item);
    }
    // Asks ahead for what WordOf reads.
    void Fetch(const EntryStore& store, uint32_t item) const {
        if (!byPosition_) store.FetchPlace(item);
    }

    // The words of the first `n` records, in the records' own memory; the
    // rest of it is given back.
    std::vector<uint64_t> TakeWords(const EntryStore& store, size_t n) && {
        // Each record's word in its own prefix field, the length bytes read at random on
        // every core, each a little ahead; then each word moved down over
        // records already read.
        Ranked* records = Records();
        constexpr size_t kAhead = 16;
        int parts = n >= (size_t{1} << 16) ? CoreCount() : 1;
        OnCores(parts, [&](int p) {
            size_t end = n * (p + 1) / parts;
            for (size_t k = n * p / parts; k < end; ++k) {
                if (k + kAhead < end) Fetch(store, records[k + kAhead].item);
                records[k].prefix = WordOf(store, records[k].item);
            }
        });
        uint64_t* words = memory_.data();
        for (size_t k = 0; k < n; ++k) {
            uint64_t w = records[k].prefix;
            new (words + k) uint64_t(w);
        }
        size_t all = memory_.size();
        for (size_t k = n; k < all; ++k) new (words + k) uint64_t;
        memory_.resize(n);
        ReleasePages(words + n, (all - n) * sizeof(uint64_t));
        std::vector<uint64_t>().swap(words_);
        count_ = 0;
        return std::move(memory_);
    }

  private:
    static size_t WordsFor(size_t n) { return (n * sizeof(Ranked) + 7) / 8; }
    char* Bytes() { return reinterpret_cast<char*>(memory_.data()); }
    // From now on, every item a position: past 2^32 bytes of text, or for
    // texts without a length byte.
    void NameByPosition(const EntryStore& store) {
        byPosition_ = true;
        words_.reserve(std::max(count_ + 1, reserved_));
        if (count_ == 0) return;
        Ranked* records = Records();
        for (size_t k = 0; k < count_; ++k) {
            words_.push_back(store.WordOfPlace(records[k].item));
            records[k].item = static_cast<uint32_t>(k + 1);
        }
    }

    std::vector<uint64_t> memory_;
    size_t count_ = 0, reserved_ = 0;
    bool byPosition_ = false;
    std::vector<uint64_t> words_;
};

}  // namespace velmora
