// Digit entries against one text entry, from that entry's first sixteen key
// bytes alone, for merging the two kinds of entry of a sorted list.
//
// Where the rule's digits have one-byte first-level weights
// (Collation::DigitHeadBytes), a digit entry's key is its digits' weights
// followed by the level separator 01. Against another key, what decides is
// then that key's run of leading digit weights and the byte after the run,
// which the packed digits' nibbles can meet without a key being made. A
// digit entry has at most fifteen digits, so sixteen bytes hold all of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/PackedDigits.h"

namespace velmora {

class DigitsBesideKeyHead {
  public:
    explicit DigitsBesideKeyHead(const uint8_t (&weights)[10]) {
        std::copy(std::begin(weights), std::end(weights), weight_);
        std::fill(std::begin(digitOf_), std::end(digitOf_), -1);
        for (int d = 0; d < 10; ++d) digitOf_[weight_[d]] = static_cast<int8_t>(d);
    }

    // Takes the text entry whose key begins with these heads (its first
    // sixteen bytes, big-endian).
    void Describe(uint64_t head, uint64_t head2) {
        auto byte = [&](size_t i) {
            uint64_t h = i < 8 ? head : head2;
            return static_cast<unsigned>(h >> (56 - 8 * (i % 8)) & 0xFF);
        };
        digits_ = 0;
        count_ = 0;
        while (count_ < packed::kMaxDigits && digitOf_[byte(count_)] >= 0) {
            digits_ |= packed::Nibble(static_cast<unsigned>(digitOf_[byte(count_)]), count_);
            ++count_;
        }
        next_ = byte(count_);
        if (digitOf_[next_] >= 0) next_ = kMoreDigits;
        below_ = 0;
        for (int d = 0; d < 10; ++d) below_ += weight_[d] < next_;
    }

    // -1 or 1 for the packed word `digits` against the described entry; 0
    // where only the whole keys can tell.
    int Compare(uint64_t digits) const {
        size_t n = packed::Length(digits), shared = std::min(n, count_);
        if (shared > 0) {
            uint64_t mine = packed::Prefix(digits, shared),
                     theirs = packed::Prefix(digits_, shared);
            if (mine != theirs) return mine < theirs ? -1 : 1;
        }
        if (n < count_) return -1;  // 01 against a digit's weight
        if (n > count_) return packed::DigitAt(digits, count_) < below_ ? -1 : 1;
        return next_ > 1 ? -1 : 0;
    }

  private:
    static constexpr unsigned kMoreDigits = 0x100;

    uint8_t weight_[10];
    int8_t digitOf_[256];
    uint64_t digits_ = 0;  // the key's leading digits, as a packed word
    size_t count_ = 0;
    unsigned next_ = 0;   // the byte after them, or kMoreDigits
    unsigned below_ = 0;  // digits whose weight is below next_
};

}  // namespace velmora
