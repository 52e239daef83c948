/*
 * Checks how locale names become code pages and collations, and how text passes between bytes and
 * UTF-16. Decoding has to keep each undecodable byte, while strict encoding may refuse a text.
 * Each test walks its own table and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "core/text/CodePage.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

// The name splits at the dot, and a modifier goes: "de_DE.UTF-8@euro" gives UTF-8 and de_DE.
// Without a code page the result is UTF-8; C, POSIX and the empty name give an empty collation.
TEST(CodePage, LocaleNames) {
    struct Case {
        const char* name;
        const char* codePage;
        const char* collation;
    } cases[] = {
        {"zh_CN.GBK", "windows-936", "zh_CN"},
        {"zh_CN.gbk", "windows-936", "zh_CN"},
        {"zh_CN.GB2312", "windows-936", "zh_CN"},
        {"zh_CN.GB18030", "GB18030", "zh_CN"},
        {"zh_CN.UTF-8", "UTF-8", "zh_CN"},
        {"en_US.utf8", "UTF-8", "en_US"},
        {"de_DE.UTF-8@euro", "UTF-8", "de_DE"},
        {"zh_CN", "UTF-8", "zh_CN"},
        {"C", "UTF-8", ""},
        {"POSIX", "UTF-8", ""},
        {"", "UTF-8", ""},
        {"C.UTF-8", "UTF-8", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.codePage, CodePageOfLocaleName(c.name)) << c.name;
        EXPECT_EQ(c.collation, CollationOfLocaleName(c.name)) << c.name;
    }
}

// An undecodable byte becomes the lone low surrogate U+DC00 plus its value, so 0xFF gives U+DCFF
// and the cut character E4 B8 gives two units, U+DCE4 and U+DCB8.
TEST(CodePage, DecodingKeepsEveryBadByteApart) {
    struct Case {
        const char* codePage;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"UTF-8", "a\xff", u"a\xdcff"},     {"UTF-8", "\xe4\xb8", u"\xdce4\xdcb8"},
        {"UTF-8", "\xe4\xb8\xad", u"中"},   {"windows-936", "\xd6\xd0", u"中"},
        {"windows-936", "\x81", u"\xdc81"}, {"GB18030", "\x81\x30\x81\x30", u"\x0080"},
    };
    for (const Case& c : cases) {
        // Wine has no GB18030 conversions at all; Windows and ICU have.
        if (std::string(c.codePage) == "GB18030" && DecodeLossless("0", "GB18030") != u"0") {
            std::cout << "note: the platform cannot convert GB18030; not checked\n";
            continue;
        }
        EXPECT_EQ(c.text, DecodeLossless(c.bytes, c.codePage)) << c.codePage;
    }
    // One shared replacement character for both bytes would make different inputs equal.
    EXPECT_NE(DecodeLossless("\xfe", "UTF-8"), DecodeLossless("\xff", "UTF-8"));
}

TEST(CodePage, StrictEncodingRefusesWhatTheCodePageLacks) {
    struct Case {
        const char* codePage;
        std::u16string text;
        bool carried;
        // The expected "\xC0" "b" is in two literals because b is a hex digit and would otherwise
        // join the escape.
        std::string bytes;
    } cases[] = {
        {"windows-936", u"中文", true, "\xd6\xd0\xce\xc4"},
        {"windows-936", u"\U00020BB7", false, ""},  // 𠮷 is not in GBK
        {"windows-936", u"\u4DAE", false, ""},      // 䶮 neither
        {"windows-936", u"\u00C0", false, ""},      // no best fit: À is not A
        {"windows-1252", u"\u00C0b", true,
         "\xC0"
         "b"},
        {"windows-1252", u"\u4E2D", false, ""},
        {"UTF-8", u"\U00020BB7", true, "\xF0\xA0\xAE\xB7"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(c.carried, EncodeStrict(c.text, c.codePage, out)) << c.codePage;
        // After a refusal the content of out is left unchecked.
        if (c.carried) EXPECT_EQ(c.bytes, out) << c.codePage;
    }
}

// Language and region decide, not the code page named: zh_CN.UTF-8 gives GB18030, but zh_TW.UTF-8
// windows-950.
TEST(CodePage, LegacyCodePageOfTheLanguage) {
    struct Case {
        const char* locale;
        const char* codePage;
    } cases[] = {
        {"zh_CN.UTF-8", "GB18030"},
        {"zh_SG.UTF-8", "GB18030"},
        {"zh_TW.UTF-8", "windows-950"},
        {"ru_RU.UTF-8", "windows-1251"},
        {"de_DE.UTF-8", "windows-1252"},
        {"en_US", "windows-1252"},
        {"C.UTF-8", "UTF-8"},
        {"C", "UTF-8"},
        {"", "UTF-8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.codePage, LegacyCodePageOfLocaleName(c.locale)) << c.locale;
}

}  // namespace
}  // namespace velmora
