// Files with the faults real files have: cut short inside a character, a
// line of stray bytes, two encodings joined, GBK that is well-formed UTF-8
// here and there by chance, UTF-16 without its mark of one line or an odd
// size. Each is read right, line for line, on both
// platforms. The bytes are GBK written out by hand and UTF-8 from the
// compiler's own literals, not from the code under test.
#include <gtest/gtest.h>

#include "core/list/EntryReader.h"
#include "core/list/StringList.h"
#include "core/text/TextEncoding.h"
#include "core/text/TextFile.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::string_literals;

// A byte its encoding does not decode, as the lists keep it: U+DC00 + byte.
std::string Esc(unsigned char b) {
    char32_t c = 0xDC00 + b;
    return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

// GBK, by hand: 张三 王五 赵六 李四; 韦庄, whose bytes CE A4 D7 AF are also
// UTF-8 (Τׯ); 联通, C1 AA CD A8, which is not.
const std::string kZhangSanGbk = "\xD5\xC5\xC8\xFD", kWangWuGbk = "\xCD\xF5\xCE\xE5",
                  kZhaoLiuGbk = "\xD5\xD4\xC1\xF9", kLiSiGbk = "\xC0\xEE\xCB\xC4",
                  kWeiZhuangGbk = "\xCE\xA4\xD7\xAF", kLianTongGbk = "\xC1\xAA\xCD\xA8";

TextEncoding LineByLine(TextEncoding::Form most, const std::string& codePage) {
    return {most, false, codePage, true};
}

TEST(DamagedFiles, EachLineReadRight) {
    const std::string gbk = "windows-936";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
        TextEncoding read;
        uint64_t escapedLines;
    } cases[] = {
        {"UTF-8 cut inside its last character",
         "张三\r\n李四\r\n王之涣"s.substr(0, "张三\r\n李四\r\n王之涣"s.size() - 1),
         {"张三", "李四", "王之" + Esc(0xE6) + Esc(0xB6)},
         TextEncoding::Utf8(false),
         1},
        {"UTF-8 cut inside the first character beyond ASCII of its last line",
         "张三\r\n李四\r\nab\xE7\x8E"s,
         {"张三", "李四", "ab" + Esc(0xE7) + Esc(0x8E)},
         TextEncoding::Utf8(false),
         1},
        {"UTF-8 with a line of stray bytes",
         "张三\r\n\xFF\xFE\xFD\r\n李四\r\n",
         {"张三", Esc(0xFF) + Esc(0xFE) + Esc(0xFD), "李四"},
         TextEncoding::Utf8(false),
         1},
        {"UTF-8, then GBK",
         "张三\r\n李四\r\n" + kWangWuGbk + "\r\n" + kZhaoLiuGbk + "\r\n13800138000\r\n",
         {"张三", "李四", "王五", "赵六", "13800138000"},
         LineByLine(TextEncoding::Form::Utf8, gbk),
         0},
        {"GBK, then UTF-8",
         kWangWuGbk + "\n" + kZhaoLiuGbk + "\n" + kLiSiGbk + "\n张三\n",
         {"王五", "赵六", "李四", "张三"},
         LineByLine(TextEncoding::Form::CodePage, gbk),
         0},
        {"a UTF-8 mark, then GBK",
         "\xEF\xBB\xBF张三\r\n" + kWangWuGbk + "\r\n",
         {"张三", "王五"},
         {TextEncoding::Form::Utf8, true, gbk, true},
         0},
        {"GBK names, one of them well-formed UTF-8 by chance",
         kZhangSanGbk + "\r\n" + kWeiZhuangGbk + "\r\n" + kWangWuGbk + "\r\n",
         {"张三", "韦庄", "王五"},
         TextEncoding::OfCodePage(gbk),
         0},
        {"one GBK name, well-formed UTF-8 by chance",
         kWeiZhuangGbk + "\r\n",
         {"韦庄"},
         TextEncoding::OfCodePage(gbk),
         0},
        {"one GBK name, well-formed UTF-8 by chance, and a line of a stray byte",
         kWeiZhuangGbk + "\n\x81\n",
         {"韦庄", Esc(0x81)},
         TextEncoding::OfCodePage(gbk),
         1},
        {"UTF-8 Armenian names, capitals and small letters",
         "Արամ\r\nԳագիկ\r\n",
         {"Արամ", "Գագիկ"},
         TextEncoding::Utf8(false),
         0},
        {"UTF-8 names of two scripts, each line of one",
         "Müller\r\nИван\r\n",
         {"Müller", "Иван"},
         TextEncoding::Utf8(false),
         0},
        {"联通", kLianTongGbk, {"联通"}, TextEncoding::OfCodePage(gbk), 0},
        {"GBK cut inside its last character",
         kZhangSanGbk + "\r\n" + kLiSiGbk.substr(0, 3),
         {"张三", "李" + Esc(0xCB)},
         TextEncoding::OfCodePage(gbk),
         1},
        {"UTF-16LE without a mark, one number without a line end",
         test::Utf16(u"13800138000", false),
         {"13800138000"},
         {TextEncoding::Form::Utf16LE},
         0},
        {"UTF-16LE without a mark, one name without a line end",
         test::Utf16(u"王之涣", false),
         {"王之涣"},
         {TextEncoding::Form::Utf16LE},
         0},
        {"UTF-16LE without a mark, a stray last byte",
         test::Utf16(u"张三丰\r\n李小龙\r\n王之涣\r\n", false) + "\xFF",
         {"张三丰", "李小龙", "王之涣", Esc(0xFF)},
         {TextEncoding::Form::Utf16LE},
         1},
        {"UTF-16LE without a mark, a line of one stray unit",
         test::Utf16(u"张三丰\r\n", false) + "\x00\xD8"s + test::Utf16(u"\r\n李小龙\r\n", false),
         {"张三丰", Esc(0x00) + Esc(0xD8), "李小龙"},
         {TextEncoding::Form::Utf16LE},
         1},
        {"UTF-16LE without a mark, Gurmukhi (units 0A xx)",
         test::Utf16(u"ਪੰਜਾਬ\r\nਸਿੰਘ\r\n", false),
         {"ਪੰਜਾਬ", "ਸਿੰਘ"},
         {TextEncoding::Form::Utf16LE},
         0},
        {"NUL-separated digits",
         "1\0"
         "2\0"
         "3\0"s,
         {"1", "2", "3"},
         TextEncoding::OfCodePage(gbk),
         0},
    };
    auto rule = std::make_shared<const Collation>(LocaleSettings{gbk, "zh_CN"});
    test::TempDir dir;
    for (size_t chunk : {size_t{5}, size_t{1} << 20}) {
        SetLoadChunkSize(chunk);
        for (const Case& c : cases) {
            std::string label = c.name + (" chunk " + std::to_string(chunk));
            TStringList list(rule);
            list.LoadFromFile(dir.Write("in.txt", c.bytes));
            EXPECT_EQ(c.read.Name(), list.Encoding().Name()) << label;
            EXPECT_EQ(c.escapedLines, list.EscapedLines()) << label;
            ASSERT_EQ(c.entries.size(), static_cast<size_t>(list.Count())) << label;
            for (size_t i = 0; i < c.entries.size(); ++i)
                EXPECT_EQ(c.entries[i], list.Strings(static_cast<int>(i))) << label << " " << i;
            // Read whole, as the extra lines are, the same.
            Buffer raw;
            raw.Append(c.bytes);
            NumberText whole = ParseNumberText(std::move(raw), rule->Settings());
            EXPECT_EQ(c.read.Name(), whole.encoding.Name()) << label << " whole";
            EXPECT_EQ(c.escapedLines, whole.escapedLines) << label << " whole";
        }
    }
    SetLoadChunkSize(size_t{1} << 20);
}

// Bytes kept in a UTF-8 file go out as they came; a file of both encodings
// is written as most of its lines were, each character in that encoding.
TEST(DamagedFiles, WrittenBackAsRead) {
    auto rule = std::make_shared<const Collation>(LocaleSettings{"windows-936", "zh_CN"});
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes, written;
    } cases[] = {
        {"stray bytes in UTF-8", "张三\r\n\xFF\xFE\xFD\r\n", "张三\r\n\xFF\xFE\xFD\r\n"},
        {"mostly GBK", kWangWuGbk + "\r\n" + kZhaoLiuGbk + "\r\n张三\r\n",
         kWangWuGbk + "\r\n" + kZhaoLiuGbk + "\r\n" + kZhangSanGbk + "\r\n"},
        {"mostly UTF-8", "张三\r\n李四\r\n" + kWangWuGbk + "\r\n", "张三\r\n李四\r\n王五\r\n"},
    };
    for (const Case& c : cases) {
        TStringList list(rule);
        list.LoadFromFile(dir.Write("in.txt", c.bytes));
        std::string out = dir.Path("out.txt");
        list.SaveToFile(out, list.Encoding().ForOutput(rule->Settings()));
        EXPECT_EQ(c.written, test::ReadFile(out)) << c.name;
    }
}

// Under a UTF-8 locale GBK files are read as GB18030, and written as
// Windows writes them, in code page 936: a character it lacks makes the
// whole output UTF-8 with its mark, never a four-byte GB18030 form.
TEST(DamagedFiles, OutputOfALegacyFileAsOnWindows) {
    LocaleSettings utf8{"UTF-8", "zh_CN", "GB18030"};
    if (DecodeLossless("\x81\x30\x81\x30", "GB18030") != u"\u0080")
        GTEST_SKIP() << "the platform cannot convert GB18030";
    auto rule = std::make_shared<const Collation>(utf8);
    test::TempDir dir;
    TStringList list(rule);
    list.LoadFromFile(dir.Write("new.txt", kZhangSanGbk + "\r\n"));
    TextEncoding wanted = list.Encoding().ForOutput(utf8);
    EXPECT_EQ("windows-936", wanted.Name());
    std::string out = dir.Path("out.txt");
    EXPECT_EQ("windows-936", list.SaveToFile(out, wanted).Name());
    EXPECT_EQ(kZhangSanGbk + "\r\n", test::ReadFile(out));
    list.Add("𠮷");
    EXPECT_EQ("UTF-8 with BOM", list.SaveToFile(out, wanted).Name());
    EXPECT_EQ("\xEF\xBB\xBF张三\r\n𠮷\r\n", test::ReadFile(out));

    // FE 39 FE 39 is no GB18030 character: its bytes come back, the digits
    // among them too.
    list.LoadFromFile(dir.Write("new.txt", kZhangSanGbk + "\r\n\xFE\x39\xFE\x39\r\n"));
    ASSERT_EQ(2, list.Count());
    EXPECT_EQ(Esc(0xFE) + "9" + Esc(0xFE) + "9", list.Strings(1));
    EXPECT_EQ(1u, list.EscapedLines());
    EXPECT_EQ("windows-936", list.SaveToFile(out, wanted).Name());
    EXPECT_EQ(kZhangSanGbk + "\r\n\xFE\x39\xFE\x39\r\n", test::ReadFile(out));
}

}  // namespace
}  // namespace velmora
