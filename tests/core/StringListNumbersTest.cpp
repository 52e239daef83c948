// Numbers in the string list: packed words against their digits, the reader's
// packing, numbers of every length and an ID card number in two spellings.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/list/EntryReader.h"
#include "core/list/StringList.h"
#include "core/rule/PackedDigits.h"
#include "tests/core/StringListHelpers.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

// Entries at the edges of what a word holds, where the rule puts '+' before
// every digit and X after.
const Lines kPackable = {"",
                         "0",
                         "9",
                         "000000000000000",
                         "999999999999999",
                         "123456789012345",
                         "0000000000000000",
                         "0000000000000001",
                         "1234567890123450",
                         "1234567890123459",
                         "9999999999999999",
                         "12345678901234500",
                         "12345678901234599",
                         "11010519491231002",
                         "000000000000000000",
                         "110105194912310021",
                         "999999999999999999",
                         "6000000000000000000",
                         "6212345678901234567",
                         "7152921504606846975",  // 6 * 10^18 + 2^60 - 1
                         "+",
                         "+0",
                         "+8613800138000",
                         "+999999999999999",
                         "00000000000000000X",
                         "11010519491231002X",
                         "11010519491231002x",
                         "99999999999999999x"};
const Lines kTextual = {"5999999999999999999",
                        "7152921504606846976",
                        "9999999999999999999",
                        "12345678901234567890",
                        "00000000000000000001",
                        "1234567890123456X",
                        "12345 67890123456",
                        "+0000000000000000",
                        "++1",
                        "+a",
                        "+ 1",
                        "1+",
                        "-1",
                        "1101051949123100X",
                        "110105194912310021X",
                        "11010519491231002Y",
                        "X"};

// Packed words against the digits they stand for: every packable entry comes
// back whole, and any two compare as their texts do byte by byte ('+' before
// every digit, where a rule allows '+' at all), across the kinds' edges (15
// to 19 digits, the ends of the 19-digit range, '+' alone and with 15 digits)
// and on random numbers sharing long beginnings, where only the last digits
// tell.
TEST(StringList, PackedWordsOrderAsTheirDigits) {
    for (const std::string& s : kTextual) {
        uint64_t w = 0;
        EXPECT_FALSE(packed::Pack(s, w, packed::Packing::kWithPlusAndX)) << s;
    }
    uint64_t plus = 0;
    EXPECT_FALSE(packed::Pack("+86", plus, packed::Packing::kDigitsOnly))
        << "where the rule does not allow";
    EXPECT_FALSE(packed::Pack("11010519491231002X", plus, packed::Packing::kDigitsOnly));
    std::mt19937_64 rng(5);
    Lines entries = kPackable;
    const Lines beginnings = {
        "", "6", "62", "1101051949", "123456789012345", "6212345678901234", "+8", "+861", "+"};
    for (int i = 0; i < 3000; ++i) {
        std::string s = beginnings[rng() % beginnings.size()];
        for (size_t n = rng() % 20; s.size() < n;) s += static_cast<char>('0' + rng() % 10);
        if (!s.empty() && s[0] == '+') s = s.substr(0, 16);
        if (s.size() == 19) s[0] = '6';
        s = s.substr(0, 19);
        if (s.size() == 17 && s[0] != '+' && rng() % 2 == 0) s += rng() % 2 ? "X" : "x";
        entries.push_back(s);
    }
    std::vector<uint64_t> words;
    for (const std::string& s : entries) {
        uint64_t w = 0;
        ASSERT_TRUE(packed::Pack(s, w, packed::Packing::kWithPlusAndX)) << s;
        ASSERT_EQ(0u, w >> 63) << s;
        ASSERT_EQ(s, UnpackDigits(w));
        ASSERT_EQ(s.size(), packed::Length(w)) << s;
        words.push_back(w);
    }
    // The model: the texts byte by byte, x read as X.
    auto folded = [](std::string s) {
        std::replace(s.begin(), s.end(), 'x', 'X');
        return s;
    };
    auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (size_t i = 0; i < kPackable.size(); ++i)
        for (size_t j = 0; j < kPackable.size(); ++j)
            ASSERT_EQ(sign(folded(kPackable[i]).compare(folded(kPackable[j]))),
                      sign(packed::Compare(words[i], words[j])))
                << kPackable[i] << " against " << kPackable[j];
    std::vector<size_t> byText(entries.size()), byWord(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) byText[i] = byWord[i] = i;
    std::stable_sort(byText.begin(), byText.end(),
                     [&](size_t a, size_t b) { return folded(entries[a]) < folded(entries[b]); });
    std::stable_sort(byWord.begin(), byWord.end(),
                     [&](size_t a, size_t b) { return packed::Less(words[a], words[b]); });
    for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_EQ(entries[byText[i]], entries[byWord[i]]) << "place " << i;
}

// Card, ID card and phone numbers of every length in one list, with ID card
// numbers ending in X or x, +86 numbers, '+' before letters and some
// decorated: the bulk build, the one by one insertion and the rule's own
// order of the distinct entries agree, and the lookups find each, in the
// list itself and from another list.
// The reader packs the lines it splits as Pack packs entries, at every edge,
// for both kinds a rule may allow and either line end.
TEST(StringList, TheReaderPacksWhatPackPacks) {
    test::TempDir dir;
    Lines entries = kPackable;
    entries.insert(entries.end(), kTextual.begin(), kTextual.end());
    for (const char* end : {"\r\n", "\n"}) {
        // A long last line, so that every entry above is split from a full
        // sixteen bytes on.
        std::string path =
            dir.Write("edges.txt", test::Join(entries, end) + std::string(40, 'a') + end);
        for (packed::Packing packing :
             {packed::Packing::kDigitsOnly, packed::Packing::kWithPlusAndX}) {
            EntriesRead read = ReadEntries(path, LocaleSettings{"UTF-8", ""}, false, packing);
            ASSERT_EQ(entries.size() + 1, read.store.Words().size());
            for (size_t i = 0; i < entries.size(); ++i) {
                uint64_t want = 0, got = read.store.Words()[i];
                bool packs = packed::Pack(entries[i], want, packing);
                EXPECT_EQ(packs, EntryStore::IsPacked(got)) << entries[i];
                if (packs) EXPECT_EQ(want, got) << entries[i];
                EXPECT_EQ(entries[i], read.store.EntryOf(got));
            }
        }
    }
}

TEST(StringList, NumbersOfEveryLengthSortAsTheRuleDoes) {
    for (const char* locale : {"zh_CN.UTF-8", "C"}) {
        auto rule = Rule(locale);
        // What the rules here allow; the words' order takes it.
        ASSERT_EQ(packed::Packing::kWithPlusAndX, rule->Packing()) << locale;
        std::mt19937 rng(31);
        auto digits = [&](size_t n) {
            std::string s;
            while (s.size() < n) s += static_cast<char>('0' + rng() % 10);
            return s;
        };
        Lines file;
        for (int i = 0; i < 40000; ++i) {
            std::string s;
            switch (rng() % 8) {
                case 0:
                    s = "138" + digits(8);
                    break;
                case 1:
                    s = "62" + digits(14 + rng() % 4);
                    break;
                case 2:
                    // Half of them sharing their first 17 digits with
                    // others, where an X meets the digits it follows.
                    s = "1101051949" + (rng() % 2 ? "1231" + digits(3) : digits(7)) +
                        "0123456789Xx"[rng() % 12];
                    break;
                case 3:
                    s = "11010519491231" + digits(rng() % 7);
                    break;
                case 4:
                    s = digits(rng() % 21);
                    break;
                case 5:
                    s = (rng() % 2 ? "+86" : "+") + digits(rng() % 15);
                    break;
                case 6:
                    s = (rng() % 2 ? "+86138" + digits(rng() % 9) : "+" + digits(rng() % 3)) +
                        (rng() % 2 ? "abc" : " 1");
                    break;
                default:
                    // An earlier entry again, an ID card number perhaps in
                    // the other spelling.
                    s = !file.empty() ? file[rng() % file.size()] : "";
                    if (!s.empty() && (s.back() | 0x20) == 'x' && rng() % 2 == 0) s.back() ^= 0x20;
            }
            if (rng() % 40 == 0) s.insert(rng() % (s.size() + 1), rng() % 2 ? "-" : " A");
            file.push_back(s);
        }
        std::vector<std::string> model = file;
        std::stable_sort(
            model.begin(), model.end(),
            [&](const std::string& a, const std::string& b) { return rule->Compare(a, b) < 0; });
        model.erase(std::unique(model.begin(), model.end(),
                                [&](const std::string& a, const std::string& b) {
                                    return rule->Equal(a, b);
                                }),
                    model.end());
        TStringList bulk = InBulk(rule, file);
        ASSERT_EQ(model, Entries(bulk)) << locale;
        ASSERT_EQ(model, Entries(OneByOne(rule, file))) << locale;
        for (size_t i = 0; i < model.size(); i += 7)
            ASSERT_EQ(static_cast<int>(i), bulk.IndexOf(model[i])) << model[i];
        // Asked from another list: the entries, and each with a digit more,
        // which the file may or may not hold.
        TStringList unsorted(rule);
        unsorted.Assign(Text(file));
        Lines probes;
        for (size_t i = 0; i < model.size(); i += 5) probes.push_back(model[i]);
        for (size_t i = 0; i < model.size(); i += 5) probes.push_back(model[i] + "7");
        TStringList asked(rule);
        asked.Assign(Text(probes));
        for (int i = 0; i < asked.Count(); ++i) {
            std::string entry(asked.Strings(i));
            bool held = std::binary_search(model.begin(), model.end(), entry,
                                           [&](const std::string& a, const std::string& b) {
                                               return rule->Compare(a, b) < 0;
                                           });
            ASSERT_EQ(held, unsorted.Contains(asked, i)) << entry;
            ASSERT_EQ(held, unsorted.IndexOf(entry) >= 0) << entry;
        }
    }
}

// An ID card number ending in X and in x is one entry: a sorted list keeps
// the spelling added first, an old list's lookup finds it in either, and its
// entries not found leave out both spellings of one found.
TEST(StringList, AnEntryInTwoSpellingsIsOneEntry) {
    auto rule = Rule();
    test::TempDir dir;
    for (const Lines& added : {Lines{"11010519491231002x", "11010519491231002X"},
                               Lines{"11010519491231002X", "11010519491231002x"}}) {
        ASSERT_EQ(Lines{added[0]}, Entries(InBulk(rule, added)));
        ASSERT_EQ(Lines{added[0]}, Entries(OneByOne(rule, added)));
        // Read from a file, which sets those words apart as it reads.
        TStringList read(rule);
        read.SetSorted(true);
        read.LoadFromFile(dir.Write("two.txt", test::Join(added, "\r\n")));
        ASSERT_EQ(Lines{added[0]}, Entries(read));
    }
    TStringList old(rule);
    old.Assign(TwoSpellings());
    ASSERT_EQ(0, old.IndexOf("11010519491231002X"));
    ASSERT_EQ(5, old.IndexOf("11010519491231005X"));
    ExpectTwoSpellingsAnswered(old, rule);
}

}  // namespace
}  // namespace velmora
