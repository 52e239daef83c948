// Every file in its own encoding: the same name in any two encodings is one
// entry, and the output holds exactly the characters read, in the new file's
// encoding. The files' bytes are written here from the characters by the
// test's own encoders and from known GBK and windows-1252 bytes, not by the
// code under test. Runs on both platforms (under Wine in two locales).
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "core/list/StringList.h"
#include "core/text/TextEncoding.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::string_literals;
using test::Utf16;

std::string Utf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TextEncoding wanted16() { return {TextEncoding::Form::Utf16LE, true, {}}; }

// One entry: its characters, and its bytes in the system's 8-bit code page.
struct Name {
    std::u16string text;
    std::string legacy;
};

enum class Kind { kLegacy, kUtf8, kUtf8Bom, kUtf16LeBom, kUtf16BeBom, kUtf16Le };
const Kind kKinds[] = {Kind::kLegacy,     Kind::kUtf8,       Kind::kUtf8Bom,
                       Kind::kUtf16LeBom, Kind::kUtf16BeBom, Kind::kUtf16Le};

const char* KindName(Kind k) {
    static const char* const kNames[] = {"8-bit",
                                         "UTF-8",
                                         "UTF-8 with BOM",
                                         "UTF-16LE with BOM",
                                         "UTF-16BE with BOM",
                                         "UTF-16LE without BOM"};
    return kNames[static_cast<int>(k)];
}

// The file of `names` in `kind`, one per line, CR LF between.
std::string FileOf(const std::vector<Name>& names, Kind kind) {
    std::string out;
    bool utf16 = kind == Kind::kUtf16LeBom || kind == Kind::kUtf16BeBom || kind == Kind::kUtf16Le;
    bool be = kind == Kind::kUtf16BeBom;
    if (kind == Kind::kUtf8Bom) out = "\xEF\xBB\xBF";
    if (kind == Kind::kUtf16LeBom) out = "\xFF\xFE";
    if (kind == Kind::kUtf16BeBom) out = "\xFE\xFF";
    for (const Name& n : names) {
        if (utf16) {
            out += Utf16(n.text + u"\r\n", be);
        } else {
            out += (kind == Kind::kLegacy ? n.legacy : Utf8(n.text)) + "\r\n";
        }
    }
    return out;
}

// What the output of `added` must be after a new file of `kind`.
std::string OutputOf(const std::vector<Name>& added, Kind kind) {
    if (kind == Kind::kUtf16BeBom || kind == Kind::kUtf16Le) kind = Kind::kUtf16LeBom;
    return FileOf(added, kind);
}

struct System {
    const char* label;
    LocaleSettings locale;
    std::vector<Name> oldNames, newNames, added;
};

// Lines of GBK bytes are 张三 D5C5 C8FD, 李四 C0EE CBC4, 王五 CDF5 CEE5;
// windows-1252: À C0, à E0, ü FC, Ø D8.
const std::vector<Name> kChineseOld = {{u"张三", "\xD5\xC5\xC8\xFD"},
                                       {u"李四", "\xC0\xEE\xCB\xC4"},
                                       {u"13800138000", "13800138000"},
                                       {u"ZHANG San", "ZHANG San"}};
const std::vector<Name> kChineseNew = {{u"张三", "\xD5\xC5\xC8\xFD"},
                                       {u"王五", "\xCD\xF5\xCE\xE5"},
                                       {u"13800138000", "13800138000"},
                                       {u"zhang SAN", "zhang SAN"}};
const std::vector<Name> kLatinOld = {{u"\u00C0b",
                                      "\xC0"
                                      "b"},
                                     {u"M\u00FCller", "M\xFCller"},
                                     {u"13800138000", "13800138000"}};
const std::vector<Name> kLatinNew = {{u"\u00E0B",
                                      "\xE0"
                                      "B"},
                                     {u"\u00D8re", "\xD8re"},
                                     {u"13800138000", "13800138000"}};

bool CanConvert(const std::string& codePage) {
    // Wine has no GB18030 tables; Windows itself and ICU have.
    return DecodeLossless("\x81\x30\x81\x30", codePage) == u"\u0080";
}

TEST(Encodings, EveryPairOfEncodingsUnderEveryCodePage) {
    const System systems[] = {
        {"GBK",
         {"windows-936", "zh_CN"},
         kChineseOld,
         kChineseNew,
         {{u"王五", "\xCD\xF5\xCE\xE5"}}},
        {"UTF-8, GBK files read as GB18030",
         {"UTF-8", "zh_CN", "GB18030"},
         kChineseOld,
         kChineseNew,
         {{u"王五", "\xCD\xF5\xCE\xE5"}}},
        {"Latin-1", {"windows-1252", "en_US"}, kLatinOld, kLatinNew, {{u"\u00D8re", "\xD8re"}}},
    };
    test::TempDir dir;
    for (const System& s : systems) {
        if (s.locale.FileCodePage() == "GB18030" && !CanConvert("GB18030")) {
            std::cout << "note: the platform cannot convert GB18030; " << s.label
                      << " not checked\n";
            continue;
        }
        auto rule = std::make_shared<const Collation>(s.locale);
        for (Kind oldKind : kKinds) {
            for (Kind newKind : kKinds) {
                std::string label = std::string(s.label) + ": old " + KindName(oldKind) + ", new " +
                                    KindName(newKind);
                TStringList oldList(rule), newList(rule), added(rule);
                newList.SetSorted(true);
                oldList.LoadFromFile(dir.Write("old.txt", FileOf(s.oldNames, oldKind)));
                newList.LoadFromFile(dir.Write("new.txt", FileOf(s.newNames, newKind)));
                for (int i = 0; i < newList.Count(); ++i)
                    if (!oldList.Contains(newList, i)) added.AppendFrom(newList, i);
                EXPECT_EQ(s.oldNames.size(), static_cast<size_t>(oldList.Count())) << label;
                EXPECT_EQ(s.newNames.size(), static_cast<size_t>(newList.Count())) << label;
                ASSERT_EQ(s.added.size(), static_cast<size_t>(added.Count())) << label;
                std::string out = dir.Path("out.txt");
                added.SaveToFile(out, newList.Encoding().ForOutput(newList.Rule().Settings()));
                EXPECT_EQ(OutputOf(s.added, newKind), test::ReadFile(out)) << label;
            }
        }
    }
}

// What each kind of file is read as, which decides the output's encoding.
TEST(Encodings, EachFileIsReadAsItsOwn) {
    using Form = TextEncoding::Form;
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding read;
    } cases[] = {
        {"ASCII alone", "138\r\nabc\r\n", TextEncoding::OfCodePage("windows-936")},
        {"GBK", "\xD5\xC5\xC8\xFD\r\n", TextEncoding::OfCodePage("windows-936")},
        {"UTF-8", "张三\r\n", TextEncoding::Utf8(false)},
        {"UTF-8 with BOM",
         "\xEF\xBB\xBF"
         "138\r\n",
         TextEncoding::Utf8(true)},
        {"UTF-8 with BOM, a bad byte",
         "\xEF\xBB\xBF"
         "1\xFF\r\n",
         TextEncoding::Utf8(true)},
        {"UTF-16LE",
         "\xFF\xFE"
         "1\0\r\0\n\0"s,
         {Form::Utf16LE, true, {}}},
        {"UTF-16BE",
         "\xFE\xFF\0"
         "1\0\r\0\n"s,
         {Form::Utf16BE, true, {}}},
        // Three Chinese characters a line: no zero byte but in the line ends.
        {"UTF-16LE without BOM, names", Utf16(u"张三丰\r\n李小龙\r\n", false), {Form::Utf16LE}},
        {"UTF-16BE without BOM, names", Utf16(u"张三丰\r\n李小龙\r\n", true), {Form::Utf16BE}},
        {"UTF-16LE without BOM, digits", Utf16(u"1\r\n22\r\n", false), {Form::Utf16LE}},
        // One-digit entries each ended by NUL: 8-bit text, no 16-bit line end.
        {"NUL-separated digits",
         "1\0"
         "2\0"
         "3\0"
         "4\0"
         "5\0"s,
         TextEncoding::OfCodePage("windows-936")},
    };
    auto rule = std::make_shared<const Collation>(LocaleSettings{"windows-936", "zh_CN"});
    test::TempDir dir;
    for (const Case& c : cases) {
        TStringList list(rule);
        list.LoadFromFile(dir.Write("in.txt", c.bytes));
        EXPECT_EQ(c.read.Name(), list.Encoding().Name()) << c.name;
        EXPECT_TRUE(c.read == list.Encoding()) << c.name;
    }
    TStringList digits(rule);
    digits.LoadFromFile(dir.Write("in.txt",
                                  "1\0"
                                  "2\0"
                                  "3\0"
                                  "4\0"
                                  "5\0"s));
    EXPECT_EQ(5, digits.Count());
    TStringList names(rule);
    names.LoadFromFile(dir.Write("in.txt", Utf16(u"张三丰\r\n李小龙\r\n", false)));
    ASSERT_EQ(2, names.Count());
    EXPECT_EQ(Utf8(u"张三丰"), names.Strings(0));
}

// Rare Han characters (outside the BMP, in Extension A), accented Latin,
// Greek and Cyrillic pairs of case, in and out of every Unicode encoding;
// those GBK lacks make a GBK output UTF-8 with its mark, never an escape.
TEST(Encodings, NoCharacterIsLostOrEscaped) {
    const std::vector<Name> names = {{u"\U00020BB7野", ""}, {u"刘\u4DAE", ""}, {u"Ελένη", ""},
                                     {u"Иван", ""},         {u"\u00C0b", ""},  {u"Zoë", ""}};
    const std::vector<Name> respelled = {
        {u"ΕΛΈΝΗ", ""}, {u"иВАН", ""}, {u"\u00E0B", ""}, {u"ZOË", ""}};
    auto rule = std::make_shared<const Collation>(LocaleSettings{"windows-936", "zh_CN"});
    test::TempDir dir;
    for (Kind kind :
         {Kind::kUtf8, Kind::kUtf8Bom, Kind::kUtf16LeBom, Kind::kUtf16BeBom, Kind::kUtf16Le}) {
        TStringList fresh(rule), old(rule);
        fresh.SetSorted(true);
        fresh.LoadFromFile(dir.Write("new.txt", FileOf(names, kind)));
        old.LoadFromFile(dir.Write("old.txt", FileOf(respelled, Kind::kUtf8)));
        ASSERT_EQ(static_cast<int>(names.size()), fresh.Count()) << KindName(kind);
        int found = 0;
        for (int i = 0; i < fresh.Count(); ++i) found += old.Contains(fresh, i);
        EXPECT_EQ(4, found) << KindName(kind);
        // The two Han names, in the new list's order (U+20BB7 sorts as 吉).
        TStringList han(rule);
        for (int i = 0; i < fresh.Count(); ++i)
            if (!old.Contains(fresh, i)) han.AppendFrom(fresh, i);
        std::string out = dir.Path("out.txt");
        TextEncoding written =
            han.SaveToFile(out, fresh.Encoding().ForOutput(fresh.Rule().Settings()));
        EXPECT_TRUE(written == fresh.Encoding().ForOutput(fresh.Rule().Settings()))
            << KindName(kind);
        // Either order: where the locale ranks U+20BB7 is its own affair.
        std::vector<Name> han1 = {names[0], names[1]}, han2 = {names[1], names[0]};
        std::string text = test::ReadFile(out);
        EXPECT_TRUE(text == OutputOf(han1, kind) || text == OutputOf(han2, kind)) << KindName(kind);
    }
    // Into a GBK output: UTF-8 with its mark, whole.
    TStringList han(rule);
    han.Add(Utf8(u"刘\u4DAE"));
    han.Add(Utf8(u"张三"));
    std::string out = dir.Path("out.txt");
    TextEncoding written = han.SaveToFile(out, TextEncoding::OfCodePage("windows-936"));
    EXPECT_TRUE(written == TextEncoding::Utf8(true));
    EXPECT_EQ("\xEF\xBB\xBF" + Utf8(u"刘\u4DAE\r\n张三\r\n"), test::ReadFile(out));
    // What GBK has stays GBK.
    TStringList gbk(rule);
    gbk.Add(Utf8(u"张三"));
    EXPECT_TRUE(gbk.SaveToFile(out, TextEncoding::OfCodePage("windows-936")) ==
                TextEncoding::OfCodePage("windows-936"));
    EXPECT_EQ("\xD5\xC5\xC8\xFD\r\n", test::ReadFile(out));
}

// UTF-8 names under the GBK code page sort as the characters they are, by
// pinyin, not as the GBK bytes their UTF-8 would be.
TEST(Encodings, NamesFromAnyFileSortByTheirCharacters) {
    auto rule = std::make_shared<const Collation>(LocaleSettings{"windows-936", "zh_CN"});
    test::TempDir dir;
    const std::vector<Name> names = {{u"白雪", ""}, {u"张三", ""}, {u"阿明", ""}, {u"陈东", ""}};
    for (Kind kind : {Kind::kUtf8, Kind::kUtf16Le}) {
        TStringList list(rule);
        list.SetSorted(true);
        list.LoadFromFile(dir.Write("new.txt", FileOf(names, kind)));
        std::vector<std::string> sorted;
        for (int i = 0; i < list.Count(); ++i) sorted.push_back(list.Strings(i));
        EXPECT_EQ(
            (std::vector<std::string>{Utf8(u"阿明"), Utf8(u"白雪"), Utf8(u"陈东"), Utf8(u"张三")}),
            sorted)
            << KindName(kind);
    }
}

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
