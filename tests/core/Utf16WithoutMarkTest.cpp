// UTF-16 files without a byte-order mark, told by what their 16-bit units
// show, and 8-bit files whose bytes must not be taken for them. Each file's
// bytes come from the test's own UTF-16 encoder or are written out as known
// GBK, Big5, Shift-JIS, windows-1252 and UTF-8 bytes; the entries are what
// the list reads. Runs on both platforms.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "core/list/StringList.h"
#include "core/text/TextEncoding.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::string_literals;
using test::Utf16;
using Form = TextEncoding::Form;

std::string Le(std::u16string_view text) { return Utf16(text, false); }
std::string Be(std::u16string_view text) { return Utf16(text, true); }

// A byte no encoding of its file decodes, as the lists keep it: the lone
// surrogate U+DC00 + byte, in UTF-8.
std::string Kept(unsigned char byte) {
    return {'\xED', static_cast<char>(0xB0 | byte >> 6), static_cast<char>(0x80 | (byte & 0x3F))};
}

const TextEncoding kLe{Form::Utf16LE, false, {}};
const TextEncoding kBe{Form::Utf16BE, false, {}};
TextEncoding Page(const char* codePage) { return TextEncoding::OfCodePage(codePage); }

struct Case {
    const char* name;
    std::string bytes;
    TextEncoding read;
    std::vector<std::string> entries;
    const char* codePage = "windows-936";
};

const Case kCases[] = {
    // One entry without a line end.
    {"number", Le(u"13800138000"), kLe, {"13800138000"}},
    {"number, big endian", Be(u"13800138000"), kBe, {"13800138000"}},
    {"Latin name", Le(u"Müller"), kLe, {"Müller"}},
    {"Han name", Le(u"王之涣"), kLe, {"王之涣"}},
    {"Han name, big endian", Be(u"王之涣"), kBe, {"王之涣"}},
    {"traditional Han name", Le(u"陳大文"), kLe, {"陳大文"}},
    {"Han name and number", Le(u"张三 13800138000"), kLe, {"张三 13800138000"}},
    // 上 is 0A 4E, 一 is 00 4E: bytes that would end an 8-bit line.
    {"Han name with an LF byte", Le(u"上官婉儿"), kLe, {"上官婉儿"}},
    {"Han name with a zero byte", Le(u"王一博"), kLe, {"王一博"}},

    // An odd size: the stray last byte is kept as itself.
    {"number, a stray byte", Le(u"13800138000") + "5", kLe, {"13800138000" + Kept('5')}},
    {"names, a stray byte",
     Le(u"张三丰\r\n李小龙\r\n王五\r\n") + "\x88",
     kLe,
     {"张三丰", "李小龙", "王五", Kept(0x88)}},
    {"names, an 8-bit LF appended",
     Le(u"张三丰\r\n李小龙\r\n") + "\n",
     kLe,
     {"张三丰", "李小龙", Kept('\n')}},

    // Scripts whose units have 0A or 0D as their high byte.
    {"Gurmukhi names", Le(u"ਗੁਰਮੀਤ\r\nਹਰਪ੍ਰੀਤ\r\n"), kLe, {"ਗੁਰਮੀਤ", "ਹਰਪ੍ਰੀਤ"}},
    {"Gujarati names, big endian", Be(u"ભાવેશ\r\nકિરણ\r\n"), kBe, {"ભાવેશ", "કિરણ"}},
    {"Malayalam names", Le(u"അനിൽ\r\nഉണ്ണി\n"), kLe, {"അനിൽ", "ഉണ്ണി"}},
    {"Sinhala names, big endian", Be(u"සුනිල්\r\nනිමල්\r\n"), kBe, {"සුනිල්", "නිමල්"}},

    // A stray control character among clear UTF-16.
    {"numbers, a form feed",
     Le(u"13800138000\r\n\f13900139000\r\n"),
     kLe,
     {"13800138000", "\f13900139000"}},
    {"names, a form feed",
     Le(u"张三丰\r\n李小龙\f\r\n王五\r\n"),
     kLe,
     {"张三丰", "李小龙\f", "王五"}},

    // 8-bit text stays 8-bit.
    {"one-digit lines ended by NUL",
     "1\0002\0003\0004\0005\0"s,
     Page("windows-936"),
     {"1", "2", "3", "4", "5"}},
    {"ASCII numbers",
     "13800138000\r\n13900139000",
     Page("windows-936"),
     {"13800138000", "13900139000"}},
    // In UTF-16BE 汩彭楮朱, Han characters common in names.
    {"ASCII user name", "li_ming1", Page("windows-936"), {"li_ming1"}},
    {"ASCII, a NUL after a line end",
     "13800138000\r\n\00013900139000\r\n"s,
     Page("windows-936"),
     {"13800138000", "", "13900139000"}},
    // 18 digits and 0A 00 a line: a UTF-16 line end at every even offset.
    {"ASCII ID numbers, each line ended by LF and NUL",
     "110105194912310021\n\000110105194912310038\n\0"s,
     Page("windows-936"),
     {"110105194912310021", "", "110105194912310038", ""}},
    {"ASCII, padded with NUL",
     "13800138000\r\n" + std::string(6, '\0'),
     Page("windows-936"),
     {"13800138000", "", "", "", "", "", ""}},
    // 张三 D5C5 C8FD, 李四 C0EE CBC4.
    {"GBK names",
     "\xD5\xC5\xC8\xFD\r\n\xC0\xEE\xCB\xC4\r\n",
     Page("windows-936"),
     {"张三", "李四"}},
    {"GBK name", "\xD5\xC5\xC8\xFD", Page("windows-936"), {"张三"}},
    // 媠 8B73: in UTF-16 王.
    {"GBK rare character", "\x8B\x73", Page("windows-936"), {"媠"}},
    {"GBK names, a NUL after a line end, odd size",
     "\xD5\xC5\xC8\xFD\n\0\xC0\xEE\xCB\xC4\n"s,
     Page("windows-936"),
     {"张三", "", "李四"}},
    {"UTF-8 names", "张三\r\n李四\r\n", TextEncoding::Utf8(false), {"张三", "李四"}},
    // C3 80 6C 76 61 72: in UTF-16 胃癬牡.
    {"UTF-8 name", "Àlvar", TextEncoding::Utf8(false), {"Àlvar"}},
    {"windows-1252 names",
     "M\xFCller\r\n\xC0"
     "b\r\n",
     Page("windows-1252"),
     {"Müller", "Àb"},
     "windows-1252"},
    // E9 72 69 63: in UTF-16 狩捩.
    {"windows-1252 name", "\xE9ric", Page("windows-1252"), {"éric"}, "windows-1252"},
    // In UTF-16 慍楲陥湁敮: Han, but not all common.
    {"windows-1252 name with a dash",
     "Marie\x96"
     "Anne",
     Page("windows-1252"),
     {"Marie–Anne"},
     "windows-1252"},
    // 張俊 B169 AB54: in UTF-16 榱咫.
    {"Big5 name", "\xB1\x69\xAB\x54", Page("windows-950"), {"張俊"}, "windows-950"},
    // さくら 82B3 82AD 82E7: in UTF-16BE 芳芭苧.
    {"Shift-JIS name", "\x82\xB3\x82\xAD\x82\xE7", Page("windows-932"), {"さくら"}, "windows-932"},
};

TEST(Utf16WithoutMark, IsToldByItsUnits) {
    std::map<std::string, std::shared_ptr<const Collation>> rules;
    test::TempDir dir;
    for (const Case& c : kCases) {
        auto& rule = rules[c.codePage];
        if (!rule) rule = std::make_shared<const Collation>(LocaleSettings{c.codePage, ""});
        TStringList list(rule);
        list.LoadFromFile(dir.Write("in.txt", c.bytes));
        EXPECT_EQ(c.read.Name(), list.Encoding().Name()) << c.name;
        EXPECT_TRUE(c.read == list.Encoding()) << c.name;
        std::vector<std::string> entries;
        for (int i = 0; i < list.Count(); ++i) entries.push_back(list.Strings(i));
        EXPECT_EQ(c.entries, entries) << c.name;
    }
}

}  // namespace
}  // namespace velmora
