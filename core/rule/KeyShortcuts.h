// What the lists' fast paths learn of a collation, and the keys they build
// without the locale's collator: of digit entries from each digit's weight,
// of entries of characters of fixed weights (whose key bytes are the same
// in any context, so that a key is their weights side by side) from those
// weights. Each is learnt from the collator once and checked against it, and
// gives its very bytes, only sooner; where the check fails the shortcut stays
// off.
//
// Private to the core: the rule itself is core/rule/Collation.h. A Collation
// makes its KeyShortcuts once; they may be shared across threads (what they
// learn later, they learn under a once-flag or per character with atomics).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rule/SortKey.h"

namespace velmora {

struct CollationCore;

// True where a and b are surely equal entries: the same bytes, or the same
// but for the case of ASCII letters where those bytes are always letters
// (never part of another character); false says nothing.
bool SurelyEqual(std::string_view a, std::string_view b);

class KeyShortcuts {
  public:
    explicit KeyShortcuts(const CollationCore& core);
    ~KeyShortcuts();
    KeyShortcuts(const KeyShortcuts&) = delete;
    KeyShortcuts& operator=(const KeyShortcuts&) = delete;

    // The entry's key, true where it was made without the collator, so that
    // making it again is cheap.
    bool MakeKeyInto(std::string_view entry, SortKey& key) const;
    // The same key, always through the locale's collator.
    SortKey MakeFullKey(std::string_view entry) const;
    // Whether the folded text is the entry itself with its ASCII letters in
    // lower case, so that it can be read off the entry without a copy.
    bool FoldsByLowering(std::string_view entry) const;

    // The first eight bytes of the key, big-endian, zero padded.
    uint64_t KeyPrefix(std::string_view entry) const;
    // Eight bytes of the key from `from` on, as PrefixOf gives them, sooner
    // for entries of characters of fixed weights; `scratch` holds the key where
    // it must be made.
    uint64_t KeyPrefix(std::string_view entry, SortKey& scratch, size_t from = 0) const;
    // The same where it comes without a key being made, from the weights of
    // an entry of characters of fixed weights, for `from` up to 320 (past
    // what such a key's first part can hold); false otherwise.
    bool PrefixFromWeights(std::string_view entry, size_t from, uint64_t& prefix) const;
    // How many of the key's first bytes `beginning` decides: the first-level
    // weights of its characters, where every one's are fixed; 0 otherwise.
    // Every entry of such characters that begins with `beginning`, or with the same
    // but for the case of ASCII letters, has those bytes in common.
    size_t KeyBytesDecidedBy(std::string_view beginning) const;
    // Each digit's one-byte first-level weight, when every digit has one,
    // they increase from 0 to 9 and digits-only keys are built without it
    // as their digits' weights, then the level separator 01, then the rest.
    bool DigitPrefixBytes(uint8_t (&weights)[10]) const;

    // Whether '+' sorts before every digit at the first level and X after
    // every digit, so that an entry of '+' and digits sorts after the empty
    // entry and before every other entry of digits alone, digits and an X
    // after the same digits and every digit after them, and such entries
    // sort as their digits do: checked against the collator on such entries.
    bool SignsBesideDigits() const { return signsBeside_; }

    // The rule's answer for a digits-only entry against another entry, found
    // without the collator where the other begins with ASCII digits, '-' and
    // '\'' followed by an ASCII character that sorts wholly before or after
    // the digits; nullopt where only the full rule can tell.
    std::optional<int> CompareDigitsWithOther(std::string_view digits,
                                              std::string_view other) const;
    // The same in two steps, for a merge that meets one other entry with
    // many digit entries: what of the other decides, read once...
    struct DigitsThenOther {
        std::string_view text;
        bool punctuation = false;  // '-' or '\'' among the digits: then they are kept apart
        std::string kept;
        size_t digits = 0;  // else the first digits of the text
        int after = 0;      // how the character after sorts: -1 or 1; 0 if none
        std::string_view Digits() const {
            return punctuation ? std::string_view(kept) : text.substr(0, digits);
        }
    };
    bool ReadDigitsThenOther(std::string_view other, DigitsThenOther& out) const;
    // ...then the answer for each digits-only entry.
    static int CompareDigitsWith(std::string_view digits, const DigitsThenOther& other);

  private:
    const CollationCore& core_;

    // Per ASCII character, folded: +1 when it sorts after every digit at the
    // first level, -1 before every digit, 0 when that cannot be relied on.
    int8_t asciiClass_[128] = {};
    void LearnAsciiClasses();
    bool signsBeside_ = false;
    void LearnSigns();

    // Digit keys: each digit's first-level weight, and the key's rest for n
    // digits; as long as bank card numbers run.
    static constexpr size_t kDigitKeyMax = 20;
    bool digitKeys_ = false;
    size_t digitLongest_ = 0;  // from 15 (what a word packs) to kDigitKeyMax
    std::string digitPrimary_[10];
    std::string digitTail_[kDigitKeyMax + 1];
    void LearnDigitKeys();
    void AppendDigitSortKey(std::string_view digits, std::string& out) const;
    void DigitKey(std::string_view digits, SortKey& key) const;

    // Keys from the weights of characters of fixed weights (ASCII, and in
    // UTF-8 those of the BMP that the collation treats so), learnt at the
    // first such entry, since most runs have none.
    static constexpr size_t kMaxFromWeights = 48;
    static constexpr uint64_t kUnlearnt = ~uint64_t{0};
    // No fixed weight is this small: it has an element.
    static constexpr uint64_t kNotAscii = 1;
    // For KeyFromWeights: each folded ASCII character's weight (as WeightOf gives it),
    // each BMP character's once learnt, the characters of contractions, and the
    // key's rest for n characters.
    struct WeightTables {
        std::once_flag once;
        // Set once the learning is done, so that the keys' hot paths skip the
        // once-flag's call.
        std::atomic<bool> learnt{false};
        bool on = false;
        uint64_t asciiWeight[128] = {};
        // The same by byte as it stands, capitals read as their small letters,
        // with no bytes of weight for '-' and '\'', which the key's first part
        // leaves out, and kNotAscii beyond ASCII: one look per byte for the
        // prefixes of ASCII entries.
        uint64_t asciiPrefixWeight[256] = {};
        // The bytes of each digit's weight where all ten are fixed, of one
        // element and of one size; else 0.
        size_t digitBytes = 0;
        std::unique_ptr<std::atomic<uint64_t>[]> bmpWeight;
        std::vector<bool> inContraction;
        std::string zeroWeight;
        std::string keyTail[kMaxFromWeights + 1];
    };
    std::unique_ptr<WeightTables> weights_;
    // An entry's characters' weights as WeightAt gives them, which of
    // them are '-' or '\'', and their collation elements, in all and
    // without those two.
    struct EntryWeights {
        uint64_t weight[kMaxFromWeights];
        bool punctuation[kMaxFromWeights];
        size_t n = 0, elements = 0, firstPartElements = 0;
    };
    void LearnWeights() const;
    void LearnWeightsOnce() const;
    bool KeyFromWeights(std::string_view entry, SortKey& key) const;
    bool BuildKeyFromWeights(std::string_view entry, SortKey& key) const;
    // False where the entry is not all characters of fixed weights or too
    // long for a key from weights.
    bool ReadWeights(std::string_view entry, EntryWeights& out) const;
    // PrefixFromWeights for entries of ASCII alone; nullopt for any other entry.
    std::optional<bool> AsciiPrefix(std::string_view entry, size_t from, uint64_t& prefix) const;
    // The weight of the character at p[i], moving i past it, and whether it
    // is '-' or '\''; 0 for a character whose weights are not fixed.
    uint64_t WeightAt(const char* p, int32_t& i, int32_t size, bool& punctuation) const;
    uint64_t WeightOf(char16_t c, bool checkText) const;
    // Valid UTF-8 whose characters beyond ASCII have no case and are left
    // alone by normalization in any context; asked of the system once per
    // character, kept in selfFolding_.
    bool FoldsToItself(std::string_view entry) const;
    static constexpr uint8_t kUnasked = 0, kSelf = 1, kNotSelf = 2;
    std::unique_ptr<std::atomic<uint8_t>[]> selfFolding_;
};

}  // namespace velmora
