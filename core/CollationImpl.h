// The comparison rule's inner state (the locale's collator and the fold)
// and text helpers, shared by the rule (Collation.cpp), its shortcuts
// (KeyShortcuts.cpp) and the decoders. Private to the core.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Collation.h"
#include "core/LocaleCollator.h"
#include "core/TextEncoding.h"

namespace velmora {

// Code points as UTF-8, lone surrogates included, so byte order stays
// code-point order.
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        out += static_cast<char16_t>(0xD7C0 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Lone surrogates are code points of their own.
template <typename F>
inline void ForEachCodePoint(std::u16string_view s, F&& f) {
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        f(c);
    }
}

// The well-formed UTF-8 character at p[i], moving i past it; -1 for an
// ill-formed sequence (an overlong form, a surrogate, beyond U+10FFFF, cut
// short), moving i past its longest valid prefix.
inline int32_t NextUtf8(const char* p, int32_t& i, int32_t size) {
    unsigned char b = static_cast<unsigned char>(p[i++]);
    if (b < 0x80) return b;
    int need;
    int32_t c;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2, c = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3, c = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (int k = 0; k < need; ++k) {
        if (i >= size) return -1;
        unsigned char t = static_cast<unsigned char>(p[i]);
        if (k == 0 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return -1;
        c = c << 6 | (t & 0x3F);
        ++i;
    }
    return c;
}

inline bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

inline unsigned char LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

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
    // The same into `out`, whose room plain ASCII reuses.
    void FoldInto(std::string_view entry, bool ascii, std::u16string& out) const {
        // Plain ASCII folds to lower case and is already in NFC.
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
    // text; the second into `key`, whose room it reuses, and where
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
