// What is not plain text among the encodings: escapes spelled in GBK, bytes
// no code page decodes, lone surrogates and ill-formed UTF-8, and characters
// written two ways. The files' bytes are written here, not by the code
// under test. Runs on both platforms (under Wine in two locales).
#include <gtest/gtest.h>

#include <random>

#include "core/list/StringList.h"
#include "core/text/TextEncoding.h"
#include "tests/core/EncodingFiles.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::string_literals;

// A GBK line that spells an escape is that text, not the character it
// names; bytes GBK cannot decode equal only themselves and go out as they
// came in.
TEST(Encodings, NoFalseMatchAndBadBytesComeBack) {
    auto rule = std::make_shared<const Collation>(LocaleSettings{"windows-936", "zh_CN"});
    test::TempDir dir;
    TStringList old(rule), fresh(rule);
    fresh.SetSorted(true);
    old.LoadFromFile(dir.Write("old.txt", "&#xC0;b\r\n\xD5\xC5\x81\r\n"));
    fresh.LoadFromFile(dir.Write("new.txt", FileOf({{u"\u00C0b", ""}}, Kind::kUtf16LeBom)));
    ASSERT_EQ(1, fresh.Count());
    EXPECT_FALSE(old.Contains(fresh, 0));

    // 0x81 at a line's end and 0xFF decode to nothing in GBK.
    std::string bad =
        "\xD5\xC5\x81\r\n\xFF"
        "1\r\n";
    TStringList badNew(rule);
    badNew.SetSorted(true);
    badNew.LoadFromFile(dir.Write("new.txt", bad));
    EXPECT_TRUE(badNew.Encoding() == TextEncoding::OfCodePage("windows-936"));
    ASSERT_EQ(2, badNew.Count());
    int found = 0;
    for (int i = 0; i < badNew.Count(); ++i) found += old.Contains(badNew, i);
    EXPECT_EQ(1, found);  // 张 + 0x81 is in the old file; 0xFF 1 is not
    std::string out = dir.Path("out.txt");
    badNew.SaveToFile(out, badNew.Encoding().ForOutput(badNew.Rule().Settings()));
    std::string written = test::ReadFile(out);
    EXPECT_NE(std::string::npos, written.find("\xD5\xC5\x81\r\n"));
    EXPECT_NE(std::string::npos, written.find("\xFF"
                                              "1\r\n"));
    EXPECT_EQ(bad.size(), written.size());
}

// A lone surrogate in a UTF-16 file is no character, yet it stays: a
// UTF-16 output gives the same unit back, and no other output ever writes
// its bytes, one of which may be a line end (U+DC0A).
TEST(Encodings, LoneSurrogatesFromUtf16StayWhole) {
    auto rule = std::make_shared<const Collation>(LocaleSettings{"windows-936", "zh_CN"});
    test::TempDir dir;
    const std::string file =
        "\xFF\xFE"
        "A\0\x0A\xDC\r\0\n\0"
        "B\0\r\0\n\0"s;  // A + U+DC0A, B
    TStringList fresh(rule);
    fresh.SetSorted(true);
    fresh.LoadFromFile(dir.Write("new.txt", file));
    ASSERT_EQ(2, fresh.Count());
    std::string out = dir.Path("out.txt");
    EXPECT_TRUE(fresh.SaveToFile(out, fresh.Encoding().ForOutput(fresh.Rule().Settings())) ==
                fresh.Encoding().ForOutput(fresh.Rule().Settings()));
    EXPECT_EQ(file, test::ReadFile(out));

    // Into a GBK output, or a UTF-8 one, it cannot go; UTF-16 carries it.
    for (const TextEncoding& wanted :
         {TextEncoding::OfCodePage("windows-936"), TextEncoding::Utf8(false)}) {
        TextEncoding written = fresh.SaveToFile(out, wanted);
        EXPECT_TRUE(written == (TextEncoding{TextEncoding::Form::Utf16LE, true, {}}))
            << wanted.Name() << " gave " << written.Name();
        EXPECT_EQ(file, test::ReadFile(out)) << wanted.Name();
    }

    // With a byte only UTF-8 carries beside it, UTF-8 it is: the lone
    // surrogate's ASCII byte replaced, so no line is split.
    TStringList both(rule);
    both.AddStrings(fresh);
    both.Add("\xED\xB3\xBF");  // the escape of a byte 0xFF from an 8-bit file
    EXPECT_TRUE(both.SaveToFile(out, wanted16()) == TextEncoding::Utf8(true));
    EXPECT_EQ(
        "\xEF\xBB\xBF"
        "A\xEF\xBF\xBD\xDC\r\nB\r\n\xFF\r\n",
        test::ReadFile(out));
}

// Unicode's table of well-formed byte sequences, written out plainly.
bool WellFormed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        auto at = [&](size_t k) {
            return k < s.size() ? static_cast<unsigned char>(s[k]) : 0x100u;
        };
        unsigned b = at(i);
        auto in = [](unsigned x, unsigned lo, unsigned hi) { return x >= lo && x <= hi; };
        size_t len = 0;
        if (b <= 0x7F) {
            len = 1;
        } else if (in(b, 0xC2, 0xDF) && in(at(i + 1), 0x80, 0xBF)) {
            len = 2;
        } else if (b == 0xE0 && in(at(i + 1), 0xA0, 0xBF) && in(at(i + 2), 0x80, 0xBF)) {
            len = 3;
        } else if ((in(b, 0xE1, 0xEC) || in(b, 0xEE, 0xEF)) && in(at(i + 1), 0x80, 0xBF) &&
                   in(at(i + 2), 0x80, 0xBF)) {
            len = 3;
        } else if (b == 0xED && in(at(i + 1), 0x80, 0x9F) && in(at(i + 2), 0x80, 0xBF)) {
            len = 3;
        } else if (b == 0xF0 && in(at(i + 1), 0x90, 0xBF) && in(at(i + 2), 0x80, 0xBF) &&
                   in(at(i + 3), 0x80, 0xBF)) {
            len = 4;
        } else if (in(b, 0xF1, 0xF3) && in(at(i + 1), 0x80, 0xBF) && in(at(i + 2), 0x80, 0xBF) &&
                   in(at(i + 3), 0x80, 0xBF)) {
            len = 4;
        } else if (b == 0xF4 && in(at(i + 1), 0x80, 0x8F) && in(at(i + 2), 0x80, 0xBF) &&
                   in(at(i + 3), 0x80, 0xBF)) {
            len = 4;
        } else {
            return false;
        }
        i += len;
    }
    return true;
}

// The reader's UTF-8 check, which looks at 16 bytes at once where it can,
// against the table, on texts of Han, ASCII and every kind of bad sequence
// at every offset of a block.
TEST(Encodings, Utf8CheckAgreesWithUnicodesTable) {
    const std::vector<std::string> pieces = {"1",
                                             "\r\n",
                                             "张",
                                             "三",
                                             "é",
                                             "\U00020BB7",
                                             "\xE0\xA0\x80",
                                             "\xED\x9F\xBF",
                                             "\xED\xA0\x80",
                                             "\xC0\x80",
                                             "\xE4\xB8",
                                             "\x80",
                                             "\xFF",
                                             "\xF4\x90\x80\x80",
                                             "\xE4",
                                             "\xEF\xBF\xBF",
                                             "\xF0\x8F\xBF\xBF",
                                             "\xC2"};
    std::mt19937 rng(21);
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        bool bad = rng() % 2 == 0;
        for (int k = static_cast<int>(rng() % 24); k > 0; --k) {
            size_t pick = rng() % pieces.size();
            if (!bad) pick = rng() % 6;
            s += pieces[pick];
        }
        bool high = false, expectHigh = false;
        for (char c : s) expectHigh = expectHigh || static_cast<unsigned char>(c) >= 0x80;
        bool ok = IsWellFormedUtf8(s, high);
        ASSERT_EQ(WellFormed(s), ok) << testing::PrintToString(s);
        if (ok) ASSERT_EQ(expectHigh, high) << testing::PrintToString(s);
    }
}

// Canonically equivalent entries are one: the rule decomposes before it
// folds, so a letter whose case is in a combining mark folds alike.
TEST(Encodings, CanonicalEquivalentsAreOneEntry) {
    struct Case {
        std::u16string a, b;
    } cases[] = {
        {u"\u1FB3", u"\u03B1\u0345"},           // ᾳ
        {u"\u1FBC", u"\u03B1\u0345"},           // ᾼ folds to ᾳ
        {u"\u0130stanbul", u"I\u0307stanbul"},  // İ composed and decomposed
        {u"\u00C5", u"A\u030A"},                // Å
        {u"\u212B", u"\u00E5"},                 // the Ångström sign
        {u"\uAC00", u"\u1100\u1161"},           // 가 as jamo
    };
    for (const char* collation : {"zh_CN", ""}) {
        Collation rule(LocaleSettings{"UTF-8", collation});
        for (const Case& c : cases) {
            EXPECT_TRUE(rule.Equal(Utf8(c.a), Utf8(c.b))) << Utf8(c.a) << " " << collation;
            EXPECT_EQ(0, rule.Compare(Utf8(c.a), Utf8(c.b))) << Utf8(c.a) << " " << collation;
        }
    }
}

}  // namespace
}  // namespace velmora