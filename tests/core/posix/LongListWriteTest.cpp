// A long list is spelled on every core, a run of entries each, and the runs
// go out in order: in every output encoding the file is each entry and CR LF
// in turn, as ICU's converter spells them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/list/StringList.h"
#include "core/text/TextFile.h"
#include "tests/reference/ReferenceRule.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

TEST(LongListWrite, EveryEncodingHoldsEachEntryInTurn) {
    // Numbers, ASCII texts and Chinese ones, long enough for many rounds of
    // runs on any number of cores.
    std::vector<std::string> entries;
    for (int i = 0; i < 1200000; ++i) {
        switch (i % 4) {
            case 0:
                entries.push_back(std::to_string(13800000000 + i));
                break;
            case 1:
                entries.push_back("user" + std::to_string(i) + "@example.com");
                break;
            case 2:
                entries.push_back("张三" + std::to_string(i));
                break;
            default:
                entries.push_back(std::to_string(i) + "号");
                break;
        }
    }
    std::string utf8;
    for (const std::string& e : entries) utf8 += e + "\r\n";
    Buffer raw;
    raw.Append(utf8);
    TStringList list(std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""}));
    list.Assign(ParseNumberText(std::move(raw), LocaleSettings{"UTF-8", ""}));
    ASSERT_EQ(static_cast<int>(entries.size()), list.Count());

    struct Case {
        TextEncoding wanted;
        const char* charset;
        std::string mark;
    } cases[] = {
        {TextEncoding::Utf8(false), "UTF-8", ""},
        {TextEncoding::Utf8(true), "UTF-8", "\xEF\xBB\xBF"},
        {TextEncoding::OfCodePage("windows-936"), "GBK", ""},
        {{TextEncoding::Form::Utf16LE, true, {}}, "UTF-16LE", "\xFF\xFE"},
        {{TextEncoding::Form::Utf16BE, true, {}}, "UTF-16BE", "\xFE\xFF"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.Path("out.txt");
        TextEncoding written = list.SaveToFile(path, c.wanted);
        ASSERT_EQ(c.wanted.Name(), written.Name()) << c.charset;
        std::string expected = c.mark + reference::ToCharset(utf8, c.charset);
        std::string got = test::ReadFile(path);
        ASSERT_EQ(expected.size(), got.size()) << c.charset;
        // The first byte that differs, rather than megabytes of both.
        size_t at = 0;
        while (at < got.size() && got[at] == expected[at]) ++at;
        EXPECT_EQ(got.size(), at) << c.charset << ": differs at byte " << at;
    }

    // One entry near the end that GBK cannot carry (𠮷): the whole list goes
    // out in UTF-8 with its mark instead, as every part of the look agrees.
    TStringList wider(std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""}));
    Buffer more;
    more.Append(utf8 + "\xF0\xA0\xAE\xB7\r\n1\r\n");
    wider.Assign(ParseNumberText(std::move(more), LocaleSettings{"UTF-8", ""}));
    std::string path = dir.Path("wider.txt");
    EXPECT_EQ(TextEncoding::Utf8(true).Name(),
              wider.SaveToFile(path, TextEncoding::OfCodePage("windows-936")).Name());
    EXPECT_TRUE(test::ReadFile(path) == "\xEF\xBB\xBF" + utf8 + "\xF0\xA0\xAE\xB7\r\n1\r\n");
}

}  // namespace
}  // namespace velmora
