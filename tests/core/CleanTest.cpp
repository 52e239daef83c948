#include <gtest/gtest.h>

#include "core/list/StringList.h"
#include "core/run/Clean.h"

namespace velmora {
namespace {

// Every dress a copied number comes in, and entries that look a little like
// numbers but are not, which cleaning must leave exactly as they are.
TEST(CleanTest, NumbersInDressAndEntriesLeftAlone) {
    struct Case {
        const char* entry;
        const char* clean;  // nullptr: left as it is
    } cases[] = {
        {"13800138000", nullptr},
        {"138 0013 8000", "13800138000"},
        {" 13800138000 ", "13800138000"},
        {"138\t0013\v8000\f", "13800138000"},
        {"138\u00A00013\u30008000", "13800138000"},  // no-break and ideographic space
        {"138\u20000013\u200A8000", "13800138000"},  // en quad, hair space
        {"138\u202F0013\u205F8000\u1680", "13800138000"},
        {"138\u20280013\u20298000\u0085", "13800138000"},
        {"138-0013-8000", "13800138000"},
        {"138.0013.8000", "13800138000"},
        {"(138) 0013-8000", "13800138000"},
        {"\u202D13800138000\u202C", "13800138000"},  // left-to-right override, pop
        {"138\u200B0013\u200B8000", "13800138000"},  // zero-width space
        {"\uFEFF13800138000", "13800138000"},
        {"\u200E138\u200D0013\u20608000\u00AD", "13800138000"},
        {"１３８００１３８０００", "13800138000"},
        {"１３８-００１３-８０００", "13800138000"},
        {"+86 138-0013-8000", "13800138000"},
        {"＋８６ １３８ ００１３ ８０００", "13800138000"},
        {"+8613800138000", "13800138000"},
        {"0086 138 0013 8000", "13800138000"},
        {"008613800138000", "13800138000"},
        {"86 138 0013 8000", "13800138000"},
        {"8613800138000", "13800138000"},
        {"(+86) 138 0013 8000", "13800138000"},
        // The country code only before a mobile number of eleven digits.
        {"+1 415 555 0100", "+14155550100"},
        {"+14155550100", nullptr},
        {"86 238 0013 8000", "8623800138000"},
        {"86 138 0013 800", "861380013800"},
        {"86 138 0013 80001", "86138001380001"},
        {"+0086 138 0013 8000", "+008613800138000"},
        {"861380013800", nullptr},
        {"10086", nullptr},
        {"1 0086", "10086"},
        // Not numbers in dress.
        {"", nullptr},
        {"-", nullptr},
        {" ", nullptr},
        {"()", nullptr},
        {"+", nullptr},
        {"张三", nullptr},
        {"Zhang San", nullptr},
        {"zhang.san@example.com", nullptr},
        {"13800138000@qq.com", nullptr},
        {"138 0013 8000 ext", nullptr},
        {"13800138000号", nullptr},
        {"Room 101", nullptr},
        {"1+1", nullptr},
        {"++86 138 0013 8000", nullptr},
        {"+86 +138 0013 8000", nullptr},
        {"138_0013_8000", nullptr},
        {"138/0013", nullptr},
        {"١٢٣", nullptr},               // Arabic-Indic digits are not in the list
        {"\xED\xB0\xB1 123", nullptr},  // an escaped byte
        {"\xC0\xB1 123", nullptr},      // bytes that are no UTF-8
        {"123 \xE2\x80", nullptr},      // a cut character
    };
    for (const Case& c : cases) {
        std::optional<std::string> got = CleanNumber(c.entry);
        if (c.clean == nullptr) {
            EXPECT_FALSE(got.has_value()) << "\"" << c.entry << "\" became \"" << *got << "\"";
        } else {
            EXPECT_EQ(c.clean, got.value_or("(left alone)")) << "\"" << c.entry << "\"";
        }
    }
}

// A sorted list keeps one of the entries that became equal, the encoding it
// was read in, and an unsorted one every line in its place; entries of
// digits alone lose a country code too.
TEST(CleanTest, EntriesOfAList) {
    NumberText text;
    text.encoding = TextEncoding::Utf8(true);
    for (std::string_view line :
         {"138 0013 8000", "张三", "+86 138-0013-8000", "13800138000", "10086", "1 0086",
          "008613800138000", "8613900000000", "861380013800", "+8613700137000", "+10086"}) {
        text.lines.push_back({text.text.Size(), static_cast<uint32_t>(line.size())});
        text.text.Append(line);
    }
    TStringList old, fresh;
    fresh.SetSorted(true);
    old.Assign(text);
    fresh.Assign(text);
    ASSERT_EQ(11, fresh.Count());

    EXPECT_EQ(6, CleanEntries(old));
    std::vector<std::string> lines;
    for (int i = 0; i < old.Count(); ++i) lines.push_back(old.Strings(i));
    EXPECT_EQ((std::vector<std::string>{"13800138000", "张三", "13800138000", "13800138000",
                                        "10086", "10086", "13800138000", "13900000000",
                                        "861380013800", "13700137000", "+10086"}),
              lines);
    EXPECT_EQ(TextEncoding::Utf8(true), old.Encoding());

    EXPECT_EQ(6, CleanEntries(fresh));
    EXPECT_EQ(7, fresh.Count());
    EXPECT_EQ(TextEncoding::Utf8(true), fresh.Encoding());
    EXPECT_GE(fresh.IndexOf("13800138000"), 0);
    EXPECT_GE(fresh.IndexOf("10086"), 0);
    EXPECT_GE(fresh.IndexOf("13900000000"), 0);
    EXPECT_GE(fresh.IndexOf("13700137000"), 0);
    EXPECT_EQ(0, CleanEntries(fresh)) << "cleaning twice changes nothing more";
}

// Far into a long list, where its text comes in many pieces: the one dressed
// entry is found and only it changes.
TEST(CleanTest, OneDressedEntryDeepInALongList) {
    for (int at : {0, 77777, 199999}) {
        TStringList list;
        std::vector<std::string> lines;
        for (int i = 0; i < 200000; ++i)
            lines.push_back(i == at ? "139 0000 0000"
                            : i % 3 ? std::to_string(13800000000LL + i)
                                    : "name" + std::to_string(i));
        list.AddStrings(lines);
        EXPECT_EQ(1, CleanEntries(list)) << at;
        ASSERT_EQ(200000, list.Count());
        EXPECT_EQ("13900000000", list.Strings(at)) << at;
        EXPECT_EQ(lines[at == 0 ? 1 : 0], list.Strings(at == 0 ? 1 : 0));
    }
}

}  // namespace
}  // namespace velmora
