// The list comparison rule: the locale's comparison with letter case ignored.
//
// Entries are in the kept form of core/TextEncoding.h: UTF-8, each byte a
// file could not decode as its escape. Two entries are equal exactly when
// their folded texts are equal. The folded text F of an entry is its
// characters (escapes as lone surrogates) in NFD, each code point simply case
// folded, then put in NFC: Unicode's canonical caseless match, so canonically
// equivalent entries are one. Unequal entries are ordered
// by the locale's collation of F without '-' and '\'', then the shorter F,
// then the collation of F, then code-point order of F.
//
// Fast path: entries made only of the ASCII digits (the empty entry included)
// compare byte by byte, the shorter beginning first; the full rule gives the
// same answer for them, so two such entries never need the locale's collator.
//
// A Collation is immutable once made and may be shared across threads.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/CodePage.h"
#include "core/SortKey.h"

namespace velmora {

inline bool IsDigitsOnly(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c - '0') > 9) return false;
    return true;
}

class Collation {
  public:
    explicit Collation(LocaleSettings settings);
    ~Collation();
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    // The collation of the current locale variables; lists made under the same
    // variables share one.
    static std::shared_ptr<const Collation> FromEnvironment();

    const LocaleSettings& Settings() const { return settings_; }

    // -1, 0 or +1.
    int Compare(std::string_view a, std::string_view b) const;
    bool Equal(std::string_view a, std::string_view b) const;

    // F in UTF-8 (lone surrogates kept as three-byte sequences); for a
    // digits-only entry, the entry itself.
    std::string Folded(std::string_view entry) const;
    // The same into `out`, whose room is reused.
    void FoldInto(std::string_view entry, std::string& out) const;
    // Whether F is the entry itself with its ASCII letters in lower case,
    // so that it can be read off the entry without a copy.
    bool FoldsByLowering(std::string_view entry) const;
    SortKey MakeKey(std::string_view entry) const;
    // The same into `key`, whose room is reused where it suffices; true
    // where it was made without the collator, so that making it again is cheap.
    bool MakeKeyInto(std::string_view entry, SortKey& key) const;
    // True where a and b are surely equal entries: the same bytes, or the
    // same but for the case of ASCII letters where those bytes are always
    // letters (never part of another character); false says nothing.
    bool SurelyEqual(std::string_view a, std::string_view b) const;
    // The first eight bytes of MakeKey(entry).bytes, big-endian, zero padded:
    // keys whose heads differ compare as their heads do.
    uint64_t KeyHead(std::string_view entry) const;
    // Eight bytes of the key from `from` on, as HeadOf gives them, sooner
    // for entries of plain characters; `scratch` is room for the key where
    // it must be made.
    uint64_t KeyHead(std::string_view entry, SortKey& scratch, size_t from = 0) const;
    // The same where it comes without a key being made, from the weights of
    // an entry of plain characters, from the key's first 56 bytes; false
    // otherwise.
    bool PlainHead(std::string_view entry, size_t from, uint64_t& head) const;
    // Each digit's one-byte first-level weight, when every digit has one,
    // they increase from 0 to 9 and digits-only keys are built without it
    // as their digits' weights, then the level separator 01, then the rest.
    bool DigitHeadBytes(uint8_t (&weights)[10]) const;
    // The same key, always through the locale's collator (MakeKey builds
    // some keys itself where it has checked that this gives the same bytes).
    SortKey MakeFullKey(std::string_view entry) const;

    // The rule's answer for a digits-only entry against another entry, found
    // without the collator where the other begins with ASCII digits, '-' and '\''
    // followed by an ASCII character that sorts wholly before or after the
    // digits; nullopt where only the full rule can tell.
    std::optional<int> CompareDigitsWithOther(std::string_view digits,
                                              std::string_view other) const;

  private:
    struct Impl;
    LocaleSettings settings_;
    std::unique_ptr<Impl> impl_;
    // Per ASCII character, folded: +1 when it sorts after every digit at the
    // first level, -1 before every digit, 0 when that cannot be relied on.
    int8_t asciiClass_[128] = {};

    // Keys of entries of plain characters (ASCII, and in UTF-8 those of the
    // BMP that the collation treats simply) built from per-character
    // weights, where the collation has been checked to give the collator's
    // bytes for them; learnt at the first such entry, since most runs have none.
    static constexpr size_t kPlainKeyMax = 48;
    static constexpr uint64_t kUnlearnt = ~uint64_t{0};
    bool PlainKey(std::string_view entry, SortKey& key) const;
    bool BuildPlainKey(std::string_view entry, SortKey& key) const;
    // An entry's characters' weights as PlainWeightAt gives them, which of
    // them are '-' or '\'', and their collation elements, in all and
    // without those two.
    struct PlainWeights {
        uint64_t weight[kPlainKeyMax];
        bool mark[kPlainKeyMax];
        size_t n = 0, elements = 0, plainElements = 0;
    };
    // False where the entry is not all plain characters or too long for a
    // plain key.
    bool ReadPlainWeights(std::string_view entry, PlainWeights& out) const;
    // PlainHead for entries of ASCII alone; nullopt for any other entry.
    // No plain character's weight is this small: it has an element.
    static constexpr uint64_t kNotAscii = 1;
    std::optional<bool> AsciiHead(std::string_view entry, size_t from, uint64_t& head) const;
    // The weight of the character at p[i], moving i past it, and whether it
    // is '-' or '\''; 0 for a character that is not plain.
    uint64_t PlainWeightAt(const char* p, int32_t& i, int32_t size, bool& mark) const;
    void LearnPlainKeys() const;
    void LearnPlainKeysOnce() const;
    uint64_t WeightOf(char16_t c, bool checkText) const;
    bool FoldsToItself(std::string_view entry) const;

    static constexpr size_t kDigitKeyMax = 15;
    void LearnDigitKeys();
    std::string DigitSortKey(std::string_view digits) const;
    void DigitKey(std::string_view digits, SortKey& key) const;
    bool digitKeys_ = false;
    std::string digitPrimary_[10];
    std::string digitTail_[kDigitKeyMax + 1];
};

inline int CompareDigits(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return (c > 0) - (c < 0);
}

}  // namespace velmora
