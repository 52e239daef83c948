// TStringList: an ordered list of 8-bit text entries.
//
// Entries are stored as spans of one byte buffer per list; a loaded file's
// text is that buffer. Unsorted lists keep order of addition and all equal
// entries; a sorted list keeps ascending order under its Collation and holds
// at most one of equal entries, the first added. Positions and counts are
// 32-bit, byte sizes 64-bit.
//
// Not thread-safe: one thread at a time may use a list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Buffer.h"
#include "core/Collation.h"
#include "core/TextFile.h"

namespace velmora {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    explicit TStringList(std::shared_ptr<const Collation> collation = Collation::FromEnvironment());
    ~TStringList();
    TStringList(TStringList&&) noexcept;
    TStringList& operator=(TStringList&&) noexcept;

    bool Sorted() const { return sorted_; }
    // Setting true sorts the entries present, dropping later equal ones.
    void SetSorted(bool sorted);
    TDuplicates Duplicates = dupIgnore;
    // Kept for its name; the rule always ignores case.
    bool CaseSensitive = false;

    // Appends, or on a sorted list inserts in order; an entry equal to one
    // already in a sorted list changes nothing. Gives the position.
    int Add(std::string_view entry);
    // Adds each line in turn, with the result of one Add after another.
    void AddStrings(const std::vector<std::string>& lines);
    void AddStrings(const TStringList& source);
    void Clear();

    int Count() const { return static_cast<int>(entries_.size()); }
    // Raises EStringListError for a bad position. The view lasts until the
    // list next changes.
    std::string_view Strings(int index) const;
    // The first position of an equal entry, or -1. On an unsorted list a hash
    // index of the folded texts, built at the first lookup after a change,
    // answers it.
    int IndexOf(std::string_view entry) const;
    // Binary search of a sorted list: found or not, and the position of the
    // equal entry or of the first one after it.
    bool Find(std::string_view entry, int& index) const;
    int CompareStrings(std::string_view a, std::string_view b) const;

    // Clear, then every line of the file; raises EFOpenError and leaves the
    // list as it was when the file cannot be read.
    void LoadFromFile(const std::string& path);
    // Replaces the file with every entry followed by CR LF.
    void SaveToFile(const std::string& path) const;
    void SaveToDescriptor(int fd) const;
    // The text SaveToFile writes.
    Buffer Text() const;

    // Clear, then the lines of an already split text, in one step.
    void Assign(NumberText text);

    const Collation& Rule() const { return *collation_; }

private:
    struct Entry {
        uint64_t offset;
        uint32_t length;
        int32_t key;  // kDigits, kUnkeyed, or an index into keys_
    };
    static constexpr int32_t kDigits = -1;
    static constexpr int32_t kUnkeyed = -2;
    class Index;

    // Offsets with the top bit set lie in tail_, the rest in text_, so that
    // adding a few lines to a loaded file never copies the file's text.
    static constexpr uint64_t kTail = uint64_t{1} << 63;
    std::string_view View(const Entry& e) const {
        return (e.offset & kTail) ? tail_.View(e.offset & ~kTail, e.length)
                                  : text_.View(e.offset, e.length);
    }
    Entry AppendText(std::string_view entry);
    Entry MakeEntry(uint64_t offset, uint32_t length) const;
    const SortKey& KeyOf(Entry& e) const;
    int CompareWith(Entry& e, std::string_view s, const SortKey* sKey) const;
    void CheckCount(size_t n) const;
    // Sorts `added` (in order of addition), keeps the first of equal ones, and
    // merges them behind the entries present, which win over equal ones.
    void MergeSorted(std::vector<Entry> added);
    void Changed();

    std::shared_ptr<const Collation> collation_;
    bool sorted_ = false;
    Buffer text_;
    Buffer tail_;
    mutable std::vector<Entry> entries_;
    mutable std::vector<SortKey> keys_;
    mutable std::unique_ptr<Index> index_;
};

}  // namespace velmora
