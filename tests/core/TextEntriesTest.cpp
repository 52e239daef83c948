// The text path against a plain model of the rule: the new entries that the
// old ones lack, first spellings kept, in the rule's order, on random
// mixed-case ASCII, Han and accented Latin entries, in three locales.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "core/list/StringList.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

std::string RandomText(std::mt19937& rng) {
    static const Lines pieces = {"a",  "A",         "z", "Z",  "q",  "Q",  "0",        "7",  "@",
                                 ".",  "_",         "-", "中", "国", "张", "伟",       "号", "é",
                                 "É",  "e\xcc\x81", "ü", "Ü",  "ß",  "ss", "ñ",        "Ñ",  "ch",
                                 "CH", "h",         " ", "ø",  "Ø",  "å",  "\xc3\x85", "i",  "I"};
    std::string s;
    for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) s += pieces[rng() % pieces.size()];
    if (rng() % 4 == 0) s = "user" + s + "@qq.com";
    return s;
}

// Changes the case of ASCII letters here and there.
std::string Respelled(std::string s, std::mt19937& rng) {
    for (char& c : s)
        if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2 == 0) c ^= 0x20;
    return s;
}

NumberText Text(const Lines& lines) {
    Buffer b;
    b.Append(test::Join(lines, "\n"));
    return ParseNumberText(std::move(b), LocaleSettings{"UTF-8", ""});
}

TEST(TextEntries, AddedEntriesAgreeWithThePlainRule) {
    for (const char* locale : {"zh_CN.UTF-8", "de_DE.UTF-8", "C"}) {
        auto rule = std::make_shared<const Collation>(
            LocaleSettings{CodePageOfLocaleName(locale), CollationOfLocaleName(locale)});
        std::mt19937 rng(21);
        for (int round = 0; round < 12; ++round) {
            Lines oldLines, newLines, memo;
            for (int i = 0; i < 200; ++i) oldLines.push_back(RandomText(rng));
            for (int i = 0; i < 200; ++i)
                newLines.push_back(rng() % 2 ? Respelled(oldLines[rng() % oldLines.size()], rng)
                                             : RandomText(rng));
            for (int i = 0; i < 10; ++i) memo.push_back(Respelled(RandomText(rng), rng));

            TStringList old(rule);
            old.Assign(Text(oldLines));
            TStringList fresh(rule);
            fresh.SetSorted(true);
            fresh.Assign(Text(newLines));
            fresh.AddStrings(memo);
            Lines added;
            for (int i = 0; i < fresh.Count(); ++i)
                if (!old.Contains(fresh, i)) added.push_back(fresh.Strings(i));

            // The model: the first of each set of equal new entries, those
            // equal to no old entry, in the rule's order.
            Lines expected;
            Lines all = newLines;
            all.insert(all.end(), memo.begin(), memo.end());
            for (const std::string& s : all) {
                auto same = [&](const std::string& t) {
                    return rule->Folded(s) == rule->Folded(t);
                };
                if (std::none_of(expected.begin(), expected.end(), same) &&
                    std::none_of(oldLines.begin(), oldLines.end(), same))
                    expected.push_back(s);
            }
            std::sort(expected.begin(), expected.end(),
                      [&](const std::string& a, const std::string& b) {
                          return rule->Compare(a, b) < 0;
                      });
            ASSERT_EQ(expected, added) << locale << " round " << round;
        }
    }
}

// The old list's lookup against a map of folded texts: enough entries that
// many share a slot's bits of hash, and lengths about every bound of how an
// entry is held, the 8 MiB line included.
TEST(TextEntries, LookupAgreesWithFoldedTexts) {
    auto rule = std::make_shared<const Collation>(LocaleSettings{"UTF-8", "zh_CN"});
    std::mt19937 rng(8);
    Lines oldLines, newLines;
    for (int i = 0; i < 70000; ++i) oldLines.push_back(RandomText(rng));
    for (size_t length : {254, 255, 256, (1 << 23) - 1}) {
        oldLines.push_back(std::string(length, 'x') + "A");
        newLines.push_back(std::string(length, 'X') + "a");      // equal
        newLines.push_back(std::string(length + 1, 'x') + "a");  // one longer
    }
    for (int i = 0; i < 30000; ++i)
        newLines.push_back(i % 2 ? Respelled(oldLines[rng() % oldLines.size()], rng)
                                 : RandomText(rng) + "!");
    std::map<std::string, int> first;
    for (size_t i = 0; i < oldLines.size(); ++i)
        first.emplace(rule->Folded(oldLines[i]), static_cast<int>(i));

    TStringList old(rule);
    old.Assign(Text(oldLines));
    TStringList fresh(rule);
    fresh.SetSorted(true);
    fresh.Assign(Text(newLines));
    int present = 0;
    for (int i = 0; i < fresh.Count(); ++i) {
        std::string entry = fresh.Strings(i);
        auto it = first.find(rule->Folded(entry));
        bool expected = it != first.end();
        present += expected;
        ASSERT_EQ(expected, old.Contains(fresh, i)) << entry.substr(0, 40);
        // IndexOf walks the list for a present entry's place: some only.
        if (i % 64 == 0 || entry.size() > 250)
            ASSERT_EQ(expected ? it->second : -1, old.IndexOf(entry)) << entry.substr(0, 40);
    }
    EXPECT_GT(present, 5000);
    // Large enough a build to be shared between cores: still in the rule's
    // order, one of each set of equal entries.
    std::set<std::string> distinct;
    for (const std::string& line : newLines) distinct.insert(rule->Folded(line));
    ASSERT_EQ(distinct.size(), static_cast<size_t>(fresh.Count()));
    for (int i = 1; i < fresh.Count(); ++i) {
        std::string a = fresh.Strings(i - 1), b = fresh.Strings(i);
        if (a.size() < 1000 && b.size() < 1000) ASSERT_LT(rule->Compare(a, b), 0) << i;
    }
    for (int i : {0, 70000, 70001, 70003}) EXPECT_EQ(oldLines[i], old.Strings(i));
}

// Sorted builds of entries that share long beginnings, as addresses and
// order numbers do: the ranking starts past what the entries share, and
// must still order them as the rule does and keep the first of equal ones.
// Some beginnings hold a character whose weights are not fixed, or a '-',
// at every place, so that runs end or go to whole keys in the middle.
TEST(TextEntries, LongSharedBeginningsSortAsTheRuleDoes) {
    const Lines prefixes = {
        "https://ex.com/customers/account/",
        "HTTPS://EX.COM/customers/account/",
        "ORD20261217",
        "https://ex.com/customers/account/a-very-long-path/of/many/parts/and/more/",
        "https://ex.com/customers/accöunt/",
        "https://ex.com/客户/account/",
        "https://ex.com/customers/account-",
        std::string(150, 'q'),
    };
    // All beginnings alike often; or one beginning of characters of fixed weights for
    // most entries, each short enough for its key to be read off the
    // characters, so that the run it makes is shared between cores.
    const Lines fixedOnly = {prefixes[0], prefixes[1], prefixes[2], prefixes[6], prefixes[7]};
    for (bool dominated : {false, true})
        for (const char* locale : {"zh_CN.UTF-8", "de_DE.UTF-8", "sk_SK.UTF-8", "C"}) {
            const Lines& from = dominated ? fixedOnly : prefixes;
            auto rule = std::make_shared<const Collation>(
                LocaleSettings{CodePageOfLocaleName(locale), CollationOfLocaleName(locale)});
            std::mt19937 rng(33);
            Lines lines;
            // Enough that the build is shared between cores.
            for (int i = 0; i < 20000; ++i) {
                std::string s =
                    dominated && rng() % 4 != 0 ? from[rng() % 2] : from[rng() % from.size()];
                for (int k = static_cast<int>(rng() % 9); k > 0; --k)
                    s += "0123456789abcXYZ-"[rng() % 17];
                lines.push_back(rng() % 8 == 0 && !lines.empty()
                                    ? Respelled(lines[rng() % lines.size()], rng)
                                    : s);
            }
            TStringList fresh(rule);
            fresh.SetSorted(true);
            fresh.Assign(Text(lines));

            // The model: the first spelling of each folded text, in the rule's order.
            std::map<std::string, std::string> first;
            for (const std::string& s : lines) first.emplace(rule->Folded(s), s);
            Lines expected;
            for (const auto& [folded, s] : first) expected.push_back(s);
            std::sort(expected.begin(), expected.end(),
                      [&](const std::string& a, const std::string& b) {
                          return rule->Compare(a, b) < 0;
                      });
            Lines got;
            for (int i = 0; i < fresh.Count(); ++i) got.push_back(fresh.Strings(i));
            ASSERT_EQ(expected.size(), got.size()) << locale;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(expected[i], got[i]) << locale << " at " << i;
        }
}

}  // namespace
}  // namespace velmora
