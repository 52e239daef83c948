// Digit entries against one text entry, from that entry's first eight key
// bytes alone, for merging the two kinds of entry of a sorted list.
//
// Where the rule's digits have one-byte first-level weights
// (KeyShortcuts::DigitPrefixBytes), a digit entry's key is its digits' weights
// followed by the level separator 01. Against another key, what decides is
// then that key's run of leading digit weights and the byte after the run,
// which the packed digits' nibbles can meet without a key being made, where
// the run ends inside the prefix, for words of up to 15 digits; longer ones
// are met by their numbers (WideBesideDigits).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "core/rule/PackedDigits.h"

namespace velmora {

class DigitsBesideKeyPrefix {
  public:
    explicit DigitsBesideKeyPrefix(const uint8_t (&weights)[10]) {
        std::copy(std::begin(weights), std::end(weights), weight_);
        std::fill(std::begin(digitOf_), std::end(digitOf_), -1);
        for (int d = 0; d < 10; ++d) digitOf_[weight_[d]] = static_cast<int8_t>(d);
    }

    // Takes the text entry whose key begins with this prefix (its first eight
    // bytes, big-endian).
    void Describe(uint64_t prefix) {
        auto byte = [&](size_t i) { return static_cast<unsigned>(prefix >> (56 - 8 * i) & 0xFF); };
        digits_ = 0;
        count_ = 0;
        while (count_ < kKnown && digitOf_[byte(count_)] >= 0) {
            digits_ |= packed::Nibble(static_cast<unsigned>(digitOf_[byte(count_)]), count_);
            ++count_;
        }
        // A run of digit weights that fills the prefix may go on beyond it.
        open_ = count_ == kKnown;
        next_ = open_ ? kMoreDigits : byte(count_);
        below_ = 0;
        for (int d = 0; d < 10; ++d) below_ += weight_[d] < next_;
    }

    // -1 or 1 for the short packed word `digits` against the
    // described entry; 0 where only the whole keys can tell.
    int Compare(uint64_t digits) const {
        size_t n = packed::Length(digits), shared = std::min(n, count_);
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
    static constexpr size_t kKnown = 8;  // bytes of the prefix

    uint8_t weight_[10];
    int8_t digitOf_[256];
    uint64_t digits_ = 0;  // the key's leading digits, as a packed word
    size_t count_ = 0;
    bool open_ = false;   // the run may go on: only whole keys can tell
    unsigned next_ = 0;   // the byte after them, or kMoreDigits
    unsigned below_ = 0;  // digits whose weight is below next_
};

// Wide words (16 to 19 digits) against a text that begins with a run of digits
// and goes on with a character that sorts wholly before or after every
// digit (KeyShortcuts::DigitsThenOther), by their numbers alone: the words
// that begin with the run's digits lie in one range of numbers.
class WideBesideDigits {
  public:
    // The run's digits and how the character after them sorts (-1 or 1; 0
    // where none follows, '-' and '\'' aside); false where the run is longer
    // than a number holds.
    bool Describe(std::string_view digits, int after) {
        if (digits.size() > packed::kMaxWide) return false;
        length_ = digits.size();
        number_ = 0;
        for (char c : digits) number_ = number_ * 10 + static_cast<unsigned>(c - '0');
        after_ = after;
        kind_ = packed::Kind::kShort;
        return true;
    }

    // -1 or 1 for the wide word `w` against the described text.
    int Compare(uint64_t w) {
        if (packed::Kind kind = packed::KindOf(w); kind != kind_) Bound(kind);
        uint64_t x = packed::NumberOf(w);
        return x < from_ ? -1 : x >= to_ ? 1 : inside_;
    }

  private:
    // The range of numbers of `kind` that begin with the run's digits, and
    // where such a word stands against the text.
    void Bound(packed::Kind kind) {
        kind_ = kind;
        size_t n = packed::WideKindOf(kind).length;
        if (length_ < n) {
            // Longer than the run: after the text where the character after
            // the run sorts before every digit.
            uint64_t scale = packed::kPowersOfTen[n - length_];
            from_ = number_ * scale;
            to_ = (number_ + 1) * scale;
            inside_ = after_ > 0 ? -1 : 1;
        } else {
            // The run's beginning, or all of it: before the longer text.
            from_ = number_ / packed::kPowersOfTen[length_ - n];
            to_ = from_ + 1;
            inside_ = -1;
        }
    }

    size_t length_ = 0;
    uint64_t number_ = 0;
    int after_ = 0;
    packed::Kind kind_ = packed::Kind::kShort;  // of the bounds; kShort while there are none
    uint64_t from_ = 0, to_ = 0;
    int inside_ = 0;
};

}  // namespace velmora
