// The old list's lookup, behind TStringList::Contains and IndexOf on an
// unsorted list. Private to the list's implementation.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/KeyRank.h"
#include "core/StringList.h"

namespace velmora {

// What Contains needs: the list's packed words sorted, and its text entries
// sorted by their keys, each with the first position where it stands. Both
// are walked with a cursor, since the queries of the comparison step come in
// the rule's ascending order.
class TStringList::Lookup {
  public:
    explicit Lookup(const TStringList& list);

    // Whether the packed word `w` is among the list's.
    bool HasPacked(uint64_t w) const;

    // The first position of an entry equal to `text`, whose key heads are
    // given and whose key `key()` gives when it is needed, or -1.
    template <typename Key>
    int FirstTextEntry(uint64_t head, uint64_t head2, std::string_view text, Key key) const;

    // An item of keyed_ is where its bytes begin in bytes_; they run to
    // where the next begin. With this bit they are the key itself, not the
    // text.
    static constexpr uint64_t kIsKey = uint64_t{1} << 63;
    std::string_view BytesOf(size_t at) const {
        size_t begin = keyed_[at].item & ~kIsKey;
        size_t end = at + 1 < keyed_.size() ? keyed_[at + 1].item & ~kIsKey : bytes_.Size();
        return bytes_.View(begin, end - begin);
    }

    const Collation& rule_;
    // Not a vector, whose growth would first zero what the sort then fills.
    std::unique_ptr<uint64_t[]> packed_;
    size_t packedCount_ = 0;
    mutable size_t cursor_ = 0;

    std::vector<Ranked> keyed_;             // sorted by key, one of equal entries
    std::unique_ptr<int32_t[]> positions_;  // of each one's first entry
    Buffer bytes_;
    mutable size_t keyedCursor_ = 0;
    // The key last made of one of keyed_, which a search meets repeatedly.
    mutable SortKey made_;
    mutable size_t madeFor_ = SIZE_MAX;

  public:
    // Room for the key of the entry asked about, reused from one to the next.
    KeyCache queryKey;
};

}  // namespace velmora
