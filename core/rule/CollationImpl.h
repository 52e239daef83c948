// The comparison rule's inner state (the locale's collator and the fold),
// shared by the rule (Collation.cpp) and its shortcuts (KeyShortcuts.cpp,
// KeysFromWeights.cpp). Private to the core.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/rule/Collation.h"
#include "core/rule/LocaleCollator.h"
#include "core/text/TextEncoding.h"
#include "core/text/Utf8.h"

namespace velmora {

// The first level of a key: its bytes before the first 01.
inline std::string_view FirstLevel(std::string_view key) { return key.substr(0, key.find('\x01')); }

struct CollationCore {
    explicit CollationCore(const std::string& locale) : collator(locale) {}

    LocaleCollator collator;

    // The locale's key of `text`, ending in its zero byte.
    std::string KeyOf(std::u16string_view text) const {
        std::string out;
        collator.AppendSortKey(out, text);
        return out;
    }

    std::u16string Fold(std::string_view entry, bool ascii) const {
        std::u16string out;
        FoldInto(entry, ascii, out);
        return out;
    }
    // The same into `out`, whose buffer ASCII alone reuses.
    void FoldInto(std::string_view entry, bool ascii, std::u16string& out) const {
        // ASCII alone folds to lower case and is already in NFC.
        if (ascii && IsAscii(entry)) {
            out.resize(entry.size());
            for (size_t i = 0; i < entry.size(); ++i)
                out[i] = static_cast<char16_t>(LowerAscii(static_cast<unsigned char>(entry[i])));
            return;
        }
        // Decomposed first, so that a letter whose case lives in a
        // combining mark (U+1FB3 against U+03B1 U+0345) folds alike.
        std::u16string decomposed = ToNfd(DecodeKept(entry));
        std::u16string folded;
        folded.reserve(decomposed.size());
        ForEachCodePoint(decomposed, [&](char32_t c) { AppendUtf16(folded, FoldCase(c)); });
        out = ToNfc(folded);
    }

    // The rule's key of an entry, made by the collator from its folded
    // text; the second into `key`, whose buffer it reuses, and where
    // `lowering` says the entry folds by lowering its ASCII capitals
    // (KeyShortcuts::FoldsByLowering), folded so.
    SortKey FullKey(std::string_view entry) const;
    void FullKeyInto(std::string_view entry, SortKey& key, bool lowering) const;

    // Whether the rule leaves `c` as it is beside any character: inert
    // under NFC, and its decomposition without case (U+1F82 is inert, but
    // its decomposition ends in U+0345, which folds).
    static bool FoldsToItself(char32_t c) {
        if (FoldCase(c) != c || !IsNfcInert(c)) return false;
        std::u16string one;
        AppendUtf16(one, c);
        bool same = true;
        ForEachCodePoint(ToNfd(one), [&](char32_t d) { same = same && FoldCase(d) == d; });
        return same;
    }
};

}  // namespace velmora
