// The comparison rule's inner state and ICU helpers, shared by the rule
// (Collation.cpp) and its hand-built key makers (KeyMakers.cpp). Private to
// those two files.
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Collation.h"

namespace velmora {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// Code points as UTF-8, lone surrogates included, so byte order stays
// code-point order.
inline void AppendUtf8(std::string& out, UChar32 c) {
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

template <typename F>
inline void ForEachCodePoint(std::u16string_view s, F&& f) {
    const UChar* p = reinterpret_cast<const UChar*>(s.data());
    int32_t n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(p, i, n, c);
        f(c);
    }
}

inline void AppendSortKey(std::string& out, const UCollator* coll, std::u16string_view text) {
    const UChar* p = reinterpret_cast<const UChar*>(text.data());
    int32_t n = static_cast<int32_t>(text.size());
    size_t start = out.size();
    out.resize(start + 64 + text.size() * 3);  // most keys fit; longer ones are asked again
    int32_t need = ucol_getSortKey(coll, p, n, reinterpret_cast<uint8_t*>(&out[start]),
                                   static_cast<int32_t>(out.size() - start));
    if (static_cast<size_t>(need) > out.size() - start) {
        out.resize(start + need);
        need = ucol_getSortKey(coll, p, n, reinterpret_cast<uint8_t*>(&out[start]), need);
    }
    // The key ends with its one zero byte, which keeps the next field apart.
    out.resize(start + need);
}

inline bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

inline unsigned char LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

struct Collation::Impl {
    Collator prototype;
    const UNormalizer2* nfc = nullptr;

    // For PlainKey: each folded ASCII character's weight (as WeightOf
    // gives it), each BMP character's once learnt, the characters of
    // contractions, and the key's rest for n characters.
    std::once_flag plainOnce;
    bool plainKeys = false;
    bool utf8 = false;
    uint64_t asciiWeight[128] = {};
    std::unique_ptr<std::atomic<uint64_t>[]> bmpWeight;
    std::vector<bool> inContraction;
    std::string zeroWeight;
    std::string plainTail[kPlainKeyMax + 1];

    // Never reused, unlike an address: a rule made where a freed one stood
    // must not find that one's collators.
    const uint64_t id = NextId();
    static uint64_t NextId() {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    // A collator clone per thread keeps the shared Collation free of locks;
    // a thread keeps clones of the last few rules it used.
    const UCollator* ThreadCollator() const {
        struct Slot {
            uint64_t id = 0;
            Collator collator;
        };
        constexpr size_t kSlots = 4;
        thread_local Slot slots[kSlots];
        thread_local size_t nextVictim = 0;
        for (Slot& slot : slots)
            if (slot.id == id && slot.collator) return slot.collator.get();
        Slot& slot = slots[nextVictim];
        nextVictim = (nextVictim + 1) % kSlots;
        UErrorCode err = U_ZERO_ERROR;
        slot.collator.reset(ucol_clone(prototype.get(), &err));
        slot.id = id;
        return slot.collator.get();
    }

    std::u16string Fold(std::string_view entry, const std::string& codePage, bool ascii) const {
        // Plain ASCII folds to lower case and is already in NFC.
        if (ascii && IsAscii(entry)) {
            std::u16string out(entry.size(), u'\0');
            for (size_t i = 0; i < entry.size(); ++i)
                out[i] = static_cast<char16_t>(LowerAscii(static_cast<unsigned char>(entry[i])));
            return out;
        }
        std::u16string decoded = DecodeLossless(entry, codePage);
        std::u16string folded;
        folded.reserve(decoded.size());
        ForEachCodePoint(decoded, [&](UChar32 c) {
            UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            if (U_IS_BMP(f)) {
                folded += static_cast<char16_t>(f);
            } else {
                folded += static_cast<char16_t>(U16_LEAD(f));
                folded += static_cast<char16_t>(U16_TRAIL(f));
            }
        });
        UErrorCode err = U_ZERO_ERROR;
        const UChar* p = reinterpret_cast<const UChar*>(folded.data());
        int32_t n = static_cast<int32_t>(folded.size());
        if (unorm2_isNormalized(nfc, p, n, &err) || U_FAILURE(err)) return folded;
        std::u16string normal(folded.size() * 3 + 8, u'\0');
        err = U_ZERO_ERROR;
        int32_t len = unorm2_normalize(nfc, p, n, reinterpret_cast<UChar*>(normal.data()),
                                       static_cast<int32_t>(normal.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            normal.resize(len);
            err = U_ZERO_ERROR;
            len = unorm2_normalize(nfc, p, n, reinterpret_cast<UChar*>(normal.data()), len, &err);
        }
        normal.resize(len);
        return normal;
    }
};

}  // namespace velmora
