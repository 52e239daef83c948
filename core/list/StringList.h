// TStringList: an ordered list of text entries, kept as UTF-8 (the kept form
// of core/text/TextEncoding.h), read from and written to files in their own
// encodings.
//
// Unsorted lists keep order of addition and all equal entries; a sorted list
// keeps ascending order under its Collation and holds at most one of equal
// entries, the first added. Positions and counts are 32-bit, byte sizes
// 64-bit.
//
// The road of an entry, a piece each: a file is read by core/list/EntryReader.h
// (its lines split by core/list/LineSplitter.h) into the store of entries
// (core/list/EntryStore.h); a sorted list is put in order by core/list/SortedBuild.h,
// comparing through core/list/EntryOrder.h; the old list's questions are answered
// by its index (core/list/ListIndex.h); ListWrite.cpp writes the entries out.
//
// The words the pieces use, where plain English would be ambiguous in a
// program about lines of text:
//   word        the 64-bit value that stands for one entry;
//   packed      an entry that is its own word (digits only, core/rule/PackedDigits.h);
//   text entry  any other: its word points into the store's text buffer;
//   key         an entry's collation key (core/rule/SortKey.h);
//   key prefix  its first eight bytes as one big-endian number, which orders
//               most pairs without the rest;
//   fixed weights  a character's, where its key bytes are the same in any
//               context, so that a key or key prefix is read off a table
//               without the collator (core/rule/KeyShortcuts.h);
//   cache line  the 64 bytes memory is read in, never a line of a file.
//
// Not thread-safe: one thread at a time may use a list.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Buffer.h"
#include "core/list/EntryReader.h"
#include "core/list/EntryStore.h"
#include "core/rule/Collation.h"
#include "core/text/TextFile.h"

namespace velmora {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class ListIndex;

// Positions in a list, a bit each: which of its entries an answer takes.
class PositionSet {
  public:
    // For positions below `count`.
    explicit PositionSet(int count = 0)
        : bits_((static_cast<size_t>(count) + 63) / 64), limit_(static_cast<size_t>(count)) {}
    void Insert(int index) { bits_[index >> 6] |= uint64_t{1} << (index & 63); }
    // Inserts the positions 64 * block + i for each bit i of `bits`.
    void InsertWord(size_t block, uint64_t bits) { bits_[block] |= bits; }
    size_t Count() const;
    size_t Limit() const { return limit_; }
    // f(position) for each position, ascending.
    template <typename F>
    void ForEach(F f) const {
        for (size_t block = 0; block < bits_.size(); ++block)
            for (uint64_t bits = bits_[block]; bits != 0; bits &= bits - 1)
                f(block * 64 + static_cast<size_t>(std::countr_zero(bits)));
    }

  private:
    std::vector<uint64_t> bits_;
    size_t limit_;
};

class TStringList {
  public:
    explicit TStringList(std::shared_ptr<const Collation> collation = Collation::FromEnvironment());
    ~TStringList();
    TStringList(TStringList&&) noexcept;
    TStringList& operator=(TStringList&&) noexcept;

    bool Sorted() const { return sorted_; }
    // Setting true sorts the entries present, dropping later equal ones.
    void SetSorted(bool sorted);
    // Equal entries added to a sorted list are always ignored, and letter
    // case always is: the two settings read as such and cannot be changed.
    TDuplicates Duplicates() const { return dupIgnore; }
    bool CaseSensitive() const { return false; }

    // Appends, or on a sorted list inserts in order; an entry equal to one
    // already in a sorted list changes nothing. Gives the position.
    int Add(std::string_view entry);
    // Adds each line in turn, with the result of one Add after another.
    void AddStrings(const std::vector<std::string>& lines);
    void AddStrings(const TStringList& source);
    // Appends `source`'s entry at `index` (unsorted lists).
    void AppendFrom(const TStringList& source, int index);
    // Reserves memory for `count` entries in all; large memory is made present
    // a little ahead of AppendFrom, on a helper thread.
    void Reserve(int count);
    void Clear();

    // Counts the entries an index holds too (PrepareLookupInPlace).
    int Count() const { return static_cast<int>(store_.Count() + heldByIndex_.count); }
    // Raises EStringListError for a bad position.
    std::string Strings(int index) const;
    // The same without a copy: valid until the list changes, or for an
    // entry of digits until `digits` does, where it is spelled.
    std::string_view View(int index, std::string& digits) const;
    // Asks ahead for the text of the entry at `index`, where it has one and
    // the position is good: a sorted list's texts lie in the order read.
    void FetchAhead(int index) const;
    // The length of an entry of ASCII digits alone that the list holds
    // packed (at most 19 digits); -1 for any other entry. Raises
    // EStringListError for a bad position.
    int PackedLength(int index) const;
    // The first position of an equal entry, or -1.
    int IndexOf(std::string_view entry) const;
    // Binary search of a sorted list: found or not, and the position of the
    // equal entry or of the first one after it.
    bool Find(std::string_view entry, int& index) const;
    int CompareStrings(std::string_view a, std::string_view b) const;

    // Whether `source`'s entry at `index` equals one of this list's entries.
    // Answered by an index built at the first call after a change; fastest
    // when asked in ascending order, as the comparison step does.
    bool Contains(const TStringList& source, int index) const;
    // Contains for each of `source`'s entries in [from, to) at once, on
    // every core: bit i - from of `found` for entry i.
    void ContainsRange(const TStringList& source, int from, int to, uint64_t* found) const;
    // Builds that index now (for example while another list loads).
    void PrepareLookup() const;
    // The same with no copy of the list's words, for a list that is asked
    // of, counted and emptied rather than read: the index takes the words
    // as its own until the list changes, which gives them back, in the
    // index's order. Meanwhile it reads, writes and selects from as holding
    // none (a position raises EStringListError), though Count, the lookups
    // and the answers of what was found see them all. Where it fails, the
    // list is left empty.
    void PrepareLookupInPlace();
    // From now until the list changes, notes the entries Contains finds.
    void NoteFinds() const;
    // Each entry no Contains found since NoteFinds, one for each set of
    // equal entries (the first spelling), as an unsorted list under this
    // one's Collation that shares its texts (see AssignSelected).
    TStringList NotFound() const;
    // The same, in this list's own memory, leaving it with no entries (its
    // encoding stays): the answer then needs no fresh memory.
    TStringList TakeNotFound();
    // Clear, then `source`'s entries at `positions`, in `source`'s order and
    // in its encoding (unsorted lists); raises EStringListError where
    // `positions` are for more entries than `source` holds. Their texts are shared with `source`,
    // not copied: whichever of the two lists changes first copies them then. `memory`, where it has
    // the capacity, takes their words.
    void AssignSelected(const TStringList& source, const PositionSet& positions,
                        std::vector<uint64_t> memory = {});
    // The same in `source`'s own memory, leaving it with no entries (its
    // encoding stays).
    void TakeSelected(TStringList& source, const PositionSet& positions);

    // Clear, then every line of the file, decoded by its own encoding
    // (ParseNumberText tells how); raises EFOpenError when the file cannot
    // be read and ENotText when it is not text (core/text/FileKind.h), leaving
    // the list as it was.
    // `watch` follows the reading from another thread and may stop it
    // (ReadStopped), the list then as it was.
    void LoadFromFile(const std::string& path, const ReadWatch& watch = {});
    // The encoding the entries were read in: that of the file last loaded
    // or assigned, else (and after Clear) the system's code page.
    TextEncoding Encoding() const;
    // How many lines of that file held bytes its encoding does not decode,
    // kept as they are.
    uint64_t EscapedLines() const { return escapedLines_; }
    // `wanted`, where it carries every entry; else UTF-8 with a byte-order
    // mark, which carries all and which Notepad and Excel open.
    TextEncoding WritableEncoding(const TextEncoding& wanted) const;
    // Replaces the file with every entry followed by CR LF, in
    // WritableEncoding(wanted), which it gives back.
    TextEncoding SaveToFile(const std::string& path, const TextEncoding& wanted) const;
    TextEncoding SaveToDescriptor(int fd, const TextEncoding& wanted) const;
    // The same in the list's own Encoding().
    void SaveToFile(const std::string& path) const { SaveToFile(path, Encoding()); }
    // The text SaveToFile writes, whole, or piece by piece to `put`, in an
    // encoding that WritableEncoding gave.
    Buffer Text() const;
    void WriteText(const std::function<void(std::string_view)>& put,
                   const TextEncoding& encoding) const;
    // The same without the encoding's mark: for a text written a list at a
    // time.
    void WriteEntries(const std::function<void(std::string_view)>& put,
                      const TextEncoding& encoding) const;

    // Clear, then the lines of an already split text, in one step.
    void Assign(const NumberText& text);
    // The same with the entries of `store`, read in `encoding`; a sorted
    // list's store writes its texts' length bytes.
    void AssignStore(EntryStore store, const TextEncoding& encoding);

    const Collation& Rule() const { return *collation_; }
    // The store of the entries, their words in the list's order, for work
    // on words alone; not while an index made in place holds them.
    const EntryStore& Store() const { return store_; }

  private:
    void Changed();
    // The store with every entry, for a change that keeps them: where the
    // index holds their words, it gives them back first.
    EntryStore& Entries();
    // The word of the entry at `index`; raises EStringListError for a
    // position the store does not hold.
    uint64_t WordAt(int index) const;
    // Clear, then `words`, each one of `source`'s, in its encoding.
    void AssignWords(const TStringList& source, std::vector<uint64_t> words);
    // Sorts `added` into the entries present, which win over equal ones.
    void MergeSorted(std::vector<uint64_t> added);
    // The same with the text entries held apart, as the sorted build takes
    // them, and maybe the ID-with-X words too.
    void MergeSorted(std::vector<uint64_t> packed, TextsToRank texts,
                     std::vector<uint64_t> idsWithX = {});

    // Names the entries as they stand: a new value at each change, and for
    // a list moved from; never one used before, unlike an address.
    struct Generation {
        uint64_t value = Next();
        Generation() = default;
        Generation(Generation&& o) noexcept : value(o.value) { o.value = Next(); }
        Generation& operator=(Generation&& o) noexcept {
            value = o.value;
            o.value = Next();
            return *this;
        }
        static uint64_t Next();
    };

    std::shared_ptr<const Collation> collation_;
    Generation generation_;
    bool sorted_ = false;
    EntryStore store_;
    std::optional<TextEncoding> encoding_;
    uint64_t escapedLines_ = 0;
    mutable std::unique_ptr<ListIndex> index_;
    // How many words of entries the index took from the store; none for a
    // list moved from.
    struct Held {
        size_t count = 0;
        Held() = default;
        Held(Held&& o) noexcept : count(std::exchange(o.count, 0)) {}
        Held& operator=(Held&& o) noexcept {
            count = std::exchange(o.count, 0);
            return *this;
        }
    };
    Held heldByIndex_;
};

}  // namespace velmora
