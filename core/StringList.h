// TStringList: an ordered list of text entries, kept as UTF-8 (the kept form
// of core/TextEncoding.h), read from and written to files in their own
// encodings.
//
// Unsorted lists keep order of addition and all equal entries; a sorted list
// keeps ascending order under its Collation and holds at most one of equal
// entries, the first added. Positions and counts are 32-bit, byte sizes
// 64-bit.
//
// Storage: one 64-bit word per entry. An entry of at most 15 ASCII digits is
// the word itself (core/PackedDigits.h); any other entry is a text entry: the
// word has bit 63 set and says where its text stands in the list's one text
// buffer, so an entry costs its word and its bytes and nothing more. Keys are
// made when needed, which costs less than the fresh memory to keep them.
//
// The words the implementation uses, where plain English would be ambiguous
// in a program about lines of text:
//   word        the 64-bit value that stands for one entry;
//   packed      an entry that is its own word (digits only, core/PackedDigits.h);
//   text entry  any other: its word points into the text buffer;
//   key, head   an entry's collation key (core/SortKey.h), and its first
//               eight bytes as one big-endian number, which orders most
//               pairs without the rest;
//   plain       a character whose key bytes are known per character, so that
//               a key or head is read off a table without the collator;
//   room        memory reserved ahead of use (address space, not yet touched);
//   marks       how much of that room the appending thread has used, told to
//               the page warmer (core/Buffer.h);
//   cache line  the 64 bytes memory is read in, never a line of a file.
//
// The implementation is cut along its seams: StringList.cpp (storage, keys,
// the basic operations), ListLookup.cpp (the old list's lookup),
// SortedMerge.cpp (sorted building), ListLoad.cpp and ListWrite.cpp (files).
//
// Not thread-safe: one thread at a time may use a list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Buffer.h"
#include "core/Collation.h"
#include "core/PackedDigits.h"
#include "core/TextFile.h"

namespace velmora {

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Raises ETooLarge where a list of `n` entries would pass what Count() can
// give.
void CheckEntryCount(size_t n);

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
    // Makes room for `count` entries in all; a large room is made present
    // a little ahead of AppendFrom, on a helper thread.
    void Reserve(int count);
    // Room for every entry of `source` beside those present, their texts
    // included: address space, as Reserve makes it.
    void ReserveFor(const TStringList& source);
    void Clear();

    int Count() const { return static_cast<int>(words_.size()); }
    // Raises EStringListError for a bad position.
    std::string Strings(int index) const;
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
    // Builds that index now (for example while another list loads).
    void PrepareLookup() const;

    // Clear, then every line of the file, decoded by its own encoding
    // (ParseNumberText tells how); raises EFOpenError and leaves the list as
    // it was when the file cannot be read.
    void LoadFromFile(const std::string& path);
    // The encoding the entries were read in: that of the file last loaded
    // or assigned, else (and after Clear) the system's code page.
    TextEncoding Encoding() const;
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

    // Clear, then the lines of an already split text, in one step.
    void Assign(const NumberText& text);

    const Collation& Rule() const { return *collation_; }

  private:
    friend class LineLoader;
    // A text entry's word: bit 63, then where its text begins in text_ (40
    // bits), then its length (23 bits). A longer text has the length
    // kLongText, and its place holds its true length in eight bytes, the
    // text just after.
    // Words of text entries grow with the order of addition.
    static constexpr uint64_t kTextEntry = packed::kFreeBit;  // the bit packed words leave clear
    static constexpr int kLengthBits = 23;
    static constexpr uint64_t kLongText = (uint64_t{1} << kLengthBits) - 1;
    static constexpr uint64_t kMaxOffset = (uint64_t{1} << 40) - 1;
    class Lookup;

    static bool IsPacked(uint64_t w) { return (w & kTextEntry) == 0; }
    std::string_view TextOf(uint64_t w) const {
        uint64_t offset = (w & ~kTextEntry) >> kLengthBits, length = w & kLongText;
        if (length == kLongText) {
            std::memcpy(&length, text_.Data() + offset, sizeof length);
            offset += sizeof length;
        }
        return text_.View(offset, length);
    }
    // Asks for the text of `w` ahead of its use: the cache line where it
    // begins and, for a short one, the cache line where it ends, since a
    // third of the texts cross one.
    void FetchText(uint64_t w) const {
        const char* p = text_.Data() + ((w & ~kTextEntry) >> kLengthBits);
        __builtin_prefetch(p);
        uint64_t length = w & kLongText;
        if (length != kLongText) __builtin_prefetch(p + std::min<uint64_t>(length, 64) - 1);
    }
    // The word for `entry`, adding it as a text entry when it is not packed.
    uint64_t Store(std::string_view entry);
    // The key of one entry, while the same entry is compared again.
    struct KeyCache {
        uint64_t word = ~uint64_t{0};
        SortKey made;
    };
    // Valid until the next FillKey with the same cache.
    std::string_view FillKey(uint64_t w, KeyCache& cache) const;
    int CompareWords(uint64_t a, uint64_t b, KeyCache& cacheA, KeyCache& cacheB) const;
    int CompareWith(uint64_t w, std::string_view s, uint64_t sPacked, const SortKey* sKey) const;
    // Every entry and CR LF to `put`, through `encoder` where there is one,
    // else as the list keeps it.
    void WriteEntries(const std::function<void(std::string_view)>& put,
                      const EntryEncoder* encoder) const;
    // Sorts `added` (in order of addition), keeps the first of equal ones, and
    // merges them behind the entries present, which win over equal ones.
    void MergeSorted(std::vector<uint64_t> added);
    // The same with `added` split into packed words and text entries; the
    // text entries' words stand in `texts` in pairs, each after a word of
    // room for its key's head, so that the sort needs no room besides.
    void MergeSplit(std::vector<uint64_t> packed, std::vector<uint64_t> texts);
    void Changed();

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
    // Before words_, so that an assignment stops it before their room goes.
    std::unique_ptr<PageWarmer> warmer_;
    std::vector<uint64_t> words_;
    Buffer text_;
    std::optional<TextEncoding> encoding_;
    mutable std::unique_ptr<Lookup> lookup_;
};

// From how many bytes of reserved words on the room is made present on a
// helper thread (64 MiB); tests make it small.
void SetWarmThreshold(size_t bytes);

// How much LoadFromFile reads at a time (1 MiB); tests make it small so that
// chunk ends cut lines and CR LF pairs.
void SetLoadChunkSize(size_t bytes);

}  // namespace velmora
