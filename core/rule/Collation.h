// The list comparison rule: the locale's comparison with letter case ignored.
//
// Entries are in the kept form of core/text/TextEncoding.h: UTF-8, each byte a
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
#include <memory>
#include <string>
#include <string_view>

#include "core/rule/PackedDigits.h"
#include "core/rule/SortKey.h"
#include "core/text/CodePage.h"

namespace velmora {

inline bool IsDigitsOnly(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c - '0') > 9) return false;
    return true;
}

struct CollationCore;
class KeyShortcuts;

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
    // The same into `out`, whose buffer is reused.
    void FoldInto(std::string_view entry, std::string& out) const;

    // The comparison key: keys compare as their entries do.
    SortKey MakeKey(std::string_view entry) const;
    // The same into `key`, whose buffer is reused where it suffices; true
    // where it was made without the collator, so that making it again is cheap.
    bool MakeKeyInto(std::string_view entry, SortKey& key) const;
    // The first eight bytes of MakeKey(entry).bytes, big-endian, zero padded:
    // keys whose prefixes differ compare as their prefixes do.
    uint64_t KeyPrefix(std::string_view entry) const;

    // What the lists' fast paths have learnt of this collation and the keys
    // they make without the collator (core/rule/KeyShortcuts.h).
    const KeyShortcuts& Shortcuts() const { return *shortcuts_; }
    // Whether the lists pack entries of '+' or X beside digits: where '+'
    // sorts before every digit and X after, as their words' order takes it.
    packed::Packing Packing() const;

  private:
    LocaleSettings settings_;
    std::unique_ptr<CollationCore> core_;
    std::unique_ptr<KeyShortcuts> shortcuts_;
};

inline int CompareDigits(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return (c > 0) - (c < 0);
}

}  // namespace velmora
