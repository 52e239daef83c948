// The rule's folded text against Unicode's canonical caseless match (D145,
// with simple case folding), built here straight on ICU's calls, for every
// code point; and each code point equal to its canonical decomposition.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <string>

#include "core/rule/Collation.h"

namespace velmora {
namespace {

// The result must fit in 64 UTF-16 units, so callers pass one code point, its decomposition or the
// folded form of that.
std::u16string Normalized(const UNormalizer2* form, const std::u16string& s) {
    UErrorCode err = U_ZERO_ERROR;
    UChar out[64];
    int32_t n = unorm2_normalize(form, reinterpret_cast<const UChar*>(s.data()),
                                 static_cast<int32_t>(s.size()), out, 64, &err);
    EXPECT_TRUE(U_SUCCESS(err));
    return std::u16string(reinterpret_cast<const char16_t*>(out), n);
}

std::string Utf8(const std::u16string& s) {
    UErrorCode err = U_ZERO_ERROR;
    char out[256];
    int32_t n = 0;
    u_strToUTF8(out, sizeof out, &n, reinterpret_cast<const UChar*>(s.data()),
                static_cast<int32_t>(s.size()), &err);
    EXPECT_TRUE(U_SUCCESS(err));
    return std::string(out, n);
}

std::u16string Of(UChar32 c) {
    std::u16string s;
    if (c < 0x10000) {
        s += static_cast<char16_t>(c);
    } else {
        // 0xD7C0 is 0xD800 less 0x10000 >> 10, so the offset is taken off in the same step:
        // U+1F600 gives 0xD7C0 + 0x7D = 0xD83D, then 0xDC00 | 0x200 = 0xDE00.
        s += static_cast<char16_t>(0xD7C0 + (c >> 10));
        s += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
    return s;
}

// NFC(simple fold(NFD(s))).
std::u16string CanonicalCaseless(const std::u16string& s) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    // Decomposing first lets a letter fold apart from its accents, so a composed and a decomposed
    // spelling meet in one text.
    std::u16string decomposed = Normalized(nfd, s), folded;
    for (size_t i = 0; i < decomposed.size(); ++i) {
        UChar32 c = decomposed[i];
        // u_foldCase takes a whole code point, so a surrogate pair is joined here, and the ++i
        // steps over its second half.
        if (U16_IS_LEAD(c) && i + 1 < decomposed.size())
            c = U16_GET_SUPPLEMENTARY(c, decomposed[++i]);
        folded += Of(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    }
    return Normalized(nfc, folded);
}

TEST(CanonicalCaseless, EveryCodePointFoldsAsUnicodeSays) {
    Collation rule(LocaleSettings{"UTF-8", "zh_CN"});
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    int decomposable = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        // A lone surrogate is no character, and u_strToUTF8 reports an error for it.
        if (U_IS_SURROGATE(c)) continue;
        std::u16string one = Of(c);
        ASSERT_EQ(Utf8(CanonicalCaseless(one)), rule.Folded(Utf8(one))) << std::hex << c;
        std::u16string d = Normalized(nfd, one);
        // Where nothing decomposes, the checks below would only compare a text with itself.
        if (d == one) continue;
        ++decomposable;
        ASSERT_TRUE(rule.Equal(Utf8(one), Utf8(d))) << std::hex << c;
        ASSERT_EQ(0, rule.Compare(Utf8(one), Utf8(d))) << std::hex << c;
    }
    EXPECT_GT(decomposable, 10000);  // Hangul syllables alone are 11172
}

}  // namespace
}  // namespace velmora
