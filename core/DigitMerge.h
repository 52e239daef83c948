// Digit entries against one text entry, from that entry's first eight key
// bytes alone, for merging the two kinds of entry of a sorted list.
//
// Where the rule's digits have one-byte first-level weights
// (KeyShortcuts::DigitHeadBytes), a digit entry's key is its digits' weights
// followed by the level separator 01. Against another key, what decides is
// then that key's run of leading digit weights and the byte after the run,
// which the packed digits' nibbles can meet without a key being made, where
// the run ends inside the head. A word of any kind is met by its first 15
// digits (packed::Lead), as long as digit entries of its length are known
// to take such keys.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/PackedDigits.h"

namespace velmora {

class DigitsBesideKeyHead {
  public:
    // `longest`: the longest digit entry known to take such a key.
    DigitsBesideKeyHead(const uint8_t (&weights)[10], size_t longest) : longest_(longest) {
        std::copy(std::begin(weights), std::end(weights), weight_);
        std::fill(std::begin(digitOf_), std::end(digitOf_), -1);
        for (int d = 0; d < 10; ++d) digitOf_[weight_[d]] = static_cast<int8_t>(d);
    }

    // Takes the text entry whose key begins with this head (its first eight
    // bytes, big-endian).
    void Describe(uint64_t head) {
        auto byte = [&](size_t i) { return static_cast<unsigned>(head >> (56 - 8 * i) & 0xFF); };
        digits_ = 0;
        count_ = 0;
        while (count_ < kKnown && digitOf_[byte(count_)] >= 0) {
            digits_ |= packed::Nibble(static_cast<unsigned>(digitOf_[byte(count_)]), count_);
            ++count_;
        }
        // A run of digit weights that fills the head may go on beyond it.
        open_ = count_ == kKnown;
        next_ = open_ ? kMoreDigits : byte(count_);
        below_ = 0;
        for (int d = 0; d < 10; ++d) below_ += weight_[d] < next_;
    }

    // -1 or 1 for the digit entry of n digits whose first 15 are `lead`
    // (packed::Lead) against the described entry; 0 where only the whole
    // keys can tell.
    int Compare(uint64_t lead, size_t n) const {
        if (n > longest_) return 0;
        uint64_t digits = lead;
        size_t shared = std::min(n, count_);
        if (shared > 0) {
            uint64_t mine = packed::Prefix(digits, shared),
                     theirs = packed::Prefix(digits_, shared);
            if (mine != theirs) return mine < theirs ? -1 : 1;
        }
        if (n < count_) return -1;  // 01 against a digit's weight
        if (open_) return 0;
        if (n > count_) return packed::DigitAt(digits, count_) < below_ ? -1 : 1;
        return next_ > 1 ? -1 : 0;
    }

  private:
    static constexpr unsigned kMoreDigits = 0x100;
    static constexpr size_t kKnown = 8;  // bytes of the head

    size_t longest_;
    uint8_t weight_[10];
    int8_t digitOf_[256];
    uint64_t digits_ = 0;  // the key's leading digits, as a packed word
    size_t count_ = 0;
    bool open_ = false;   // the run may go on: only whole keys can tell
    unsigned next_ = 0;   // the byte after them, or kMoreDigits
    unsigned below_ = 0;  // digits whose weight is below next_
};

}  // namespace velmora
