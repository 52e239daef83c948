// Every file in its own encoding: the same name in any two encodings is one
// entry, and the output holds exactly the characters read, in the new file's
// encoding. The files' bytes are written here from the characters by the
// test's own encoders and from known GBK and windows-1252 bytes, not by the
// code under test. Runs on both platforms (under Wine in two locales).
#include <gtest/gtest.h>

#include <iostream>

#include "core/list/StringList.h"
#include "core/text/TextEncoding.h"
#include "tests/core/EncodingFiles.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::string_literals;
using test::Utf16;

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

}  // namespace
}  // namespace velmora
