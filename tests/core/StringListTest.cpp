#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <utility>

#include "core/base/Errors.h"
#include "core/list/EntryReader.h"
#include "core/list/LineSplitter.h"
#include "core/list/Radix.h"
#include "core/list/StringList.h"
#include "core/rule/PackedDigits.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

std::shared_ptr<const Collation> Rule(const char* locale = "zh_CN.UTF-8") {
    return std::make_shared<const Collation>(
        LocaleSettings{CodePageOfLocaleName(locale), CollationOfLocaleName(locale)});
}

std::vector<std::string> Entries(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.Strings(i));
    return out;
}

TStringList SortedList(std::shared_ptr<const Collation> rule = Rule()) {
    TStringList list(std::move(rule));
    list.SetSorted(true);
    return list;
}

NumberText Text(const std::vector<std::string>& lines) {
    Buffer b;
    b.Append(test::Join(lines, "\r\n"));
    return ParseNumberText(std::move(b), LocaleSettings{"UTF-8", ""});
}

using Lines = std::vector<std::string>;

// A sorted list of `file`, then `memo`, by one insertion after another; the
// file's lines as reading keeps them, bytes that are not UTF-8 escaped.
TStringList OneByOne(std::shared_ptr<const Collation> rule, const Lines& file,
                     const Lines& memo = {}) {
    TStringList list = SortedList(std::move(rule));
    for (const auto& s : file) {
        std::string kept;
        AppendKeptFromUtf8(kept, s);
        list.Add(kept);
    }
    for (const auto& s : memo) list.Add(s);
    return list;
}

// The same built as a load does: the file at once, then the memo.
TStringList InBulk(std::shared_ptr<const Collation> rule, const Lines& file,
                   const Lines& memo = {}) {
    TStringList list = SortedList(std::move(rule));
    list.Assign(Text(file));
    list.AddStrings(memo);
    return list;
}

TEST(StringList, SortedInsertion) {
    struct Case {
        const char* name;
        Lines added;
        Lines expected;
    } cases[] = {
        {"numbers", {"3", "1", "2", "1"}, {"1", "2", "3"}},
        {"textual order", {"99", "100", "1234", "123"}, {"100", "123", "1234", "99"}},
        {"first case stays", {"ABC", "abc"}, {"ABC"}},
        {"empty first", {"5", "", "0"}, {"", "0", "5"}},
        {"trailing blank differs", {"abc ", "abc", "ABC "}, {"abc", "abc "}},
        {"mixed kinds", {"b", "13", "中", "A", "1"}, {"1", "13", "A", "b", "中"}},
        {"empty beside blank", {"113", "", " ", "12"}, {"", " ", "113", "12"}},
    };
    for (const Case& c : cases) {
        TStringList one = SortedList();
        for (const auto& s : c.added) one.Add(s);
        EXPECT_EQ(c.expected, Entries(one)) << c.name << " (one by one)";
        TStringList bulk = SortedList();
        bulk.Assign(Text(c.added));
        EXPECT_EQ(c.expected, Entries(bulk)) << c.name << " (loaded)";
        TStringList strings = SortedList();
        strings.AddStrings(c.added);
        EXPECT_EQ(c.expected, Entries(strings)) << c.name << " (AddStrings)";
    }
}

TEST(StringList, AddGivesPositions) {
    TStringList sorted = SortedList();
    EXPECT_EQ(0, sorted.Add("5"));
    EXPECT_EQ(0, sorted.Add("1"));
    EXPECT_EQ(2, sorted.Add("9"));
    EXPECT_EQ(1, sorted.Add("5"));  // already there
    TStringList plain(Rule());
    EXPECT_EQ(0, plain.Add("5"));
    EXPECT_EQ(1, plain.Add("5"));
}

TEST(StringList, UnsortedKeepsFileOrderAndDuplicates) {
    TStringList old(Rule());
    old.Assign(Text({"5", "", "5"}));
    EXPECT_EQ((Lines{"5", "", "5"}), Entries(old));
    EXPECT_EQ(3, old.Count());
}

// An entry of the list itself added again: the text grows, and moves,
// while the entry is copied from it.
TEST(StringList, AnEntryOfTheListAddedToItAgain) {
    for (bool sorted : {false, true}) {
        TStringList list = sorted ? SortedList() : TStringList(Rule());
        list.Add(std::string(300, 'a'));
        list.Add("name");
        std::string digits;
        Lines expected = Entries(list);
        for (int round = 0; round < 7; ++round) {
            for (int i = 0, n = list.Count(); i < n; ++i) {
                std::string entry(list.View(i, digits));
                entry += static_cast<char>('a' + round);
                int at = list.Add(entry);
                list.Add(list.View(at, digits));
                expected.push_back(entry);
                if (!sorted) expected.push_back(entry);
            }
        }
        Lines got = Entries(list);
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        if (sorted) expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(expected, got) << sorted;
    }
}

TEST(StringList, IndexOfGivesTheFirstEqualEntry) {
    TStringList old(Rule());
    old.Assign(Text({"7", "abc", "8", "7", "ABC", "", "Straße"}));
    struct Case {
        std::string sought;
        int expected;
    } cases[] = {{"7", 0},  {"8", 2},   {"ABC", 1},      {"abc ", -1},  {"", 5},
                 {"9", -1}, {"77", -1}, {"STRASSE", -1}, {"straße", 6}, {"STRAßE", 6}};
    for (const Case& c : cases) EXPECT_EQ(c.expected, old.IndexOf(c.sought)) << c.sought;
    old.Add("9");  // a change rebuilds the index
    EXPECT_EQ(7, old.IndexOf("9"));
    TStringList empty(Rule());
    EXPECT_EQ(-1, empty.IndexOf("1"));
}

TEST(StringList, FindGivesThePlaceOfAnAbsentEntry) {
    TStringList list = SortedList();
    int index = -1;
    EXPECT_FALSE(list.Find("1", index));
    EXPECT_EQ(0, index);
    list.AddStrings(Lines{"10", "30", "20"});
    EXPECT_TRUE(list.Find("20", index));
    EXPECT_EQ(1, index);
    EXPECT_FALSE(list.Find("25", index));
    EXPECT_EQ(2, index);
    EXPECT_FALSE(list.Find("4", index));
    EXPECT_EQ(3, index);
}

TEST(StringList, StringsOutOfBounds) {
    TStringList list(Rule());
    list.Add("1");
    for (int bad : {-1, 1, 5}) {
        try {
            list.Strings(bad);
            ADD_FAILURE() << bad;
        } catch (const EStringListError& e) {
            EXPECT_EQ("List index out of bounds (" + std::to_string(bad) + ")", e.Message());
        }
    }
}

// Past the count a list can give, the error names that limit, not memory.
TEST(StringList, MoreEntriesThanACountHoldsNameTheLimit) {
    EXPECT_NO_THROW(CheckEntryCount(2147483647));
    try {
        CheckEntryCount(size_t{2147483647} + 1);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string::npos, e.Message().find("2147483647")) << e.Message();
        EXPECT_EQ(std::string::npos, e.Message().find("memory")) << e.Message();
    }
}

TEST(StringList, ClearAndEmptyAddStrings) {
    TStringList list = SortedList();
    list.Clear();
    EXPECT_EQ(0, list.Count());
    list.AddStrings(Lines{"1", "2"});
    list.AddStrings(Lines{});
    EXPECT_EQ(2, list.Count());
    list.Clear();
    EXPECT_EQ(0, list.Count());
    EXPECT_TRUE(list.Sorted());
}

TEST(StringList, MemoLinesMergeBehindTheFile) {
    TStringList list = SortedList();
    list.Assign(Text({"138", "abc", "139"}));
    list.AddStrings(Lines{"ABC", "137", "138", "Xy", "xY"});
    EXPECT_EQ((Lines{"137", "138", "139", "abc", "Xy"}), Entries(list));
}

TEST(StringList, SaveTextEndsEveryEntryWithCrLf) {
    TStringList list(Rule());
    list.Add("A");
    list.Add("");
    Buffer text = list.Text();
    EXPECT_EQ("A\r\n\r\n", std::string(text.View(0, text.Size())));
    TStringList empty(Rule());
    EXPECT_EQ(0u, empty.Text().Size());
}

// The text is written through a small buffer: entries of every length land
// on its ends, and an entry longer than the buffer passes by it.
TEST(StringList, SaveTextAcrossTheWriteBuffer) {
    std::mt19937 rng(5);
    TStringList list(Rule());
    std::string expected;
    auto add = [&](const std::string& entry) {
        list.Add(entry);
        expected += entry + "\r\n";
    };
    for (int i = 0; i < 300000; ++i) {
        // Up to 20 digits: every kind of packed word, and text past them.
        std::string digits(rng() % 21, '0');
        for (char& c : digits) c = static_cast<char>('0' + rng() % 10);
        if (digits.size() == 19 && i % 2 == 0) digits[0] = '6';
        add(i % 50 == 7 ? "tel" + digits : digits);
        if (i == 120000) add(std::string(3 << 20, 'x'));
        if (i == 120001) add("12345678901234567890");  // one digit too many to pack
    }
    Buffer text = list.Text();
    ASSERT_EQ(expected.size(), text.Size());
    EXPECT_TRUE(expected == std::string(text.View(0, text.Size())));
}

std::string RandomEntry(std::mt19937& rng) {
    static const Lines pieces = {"1", "2", "3",  "13", "a", "A",   "b",
                                 "-", " ", "中", "é",  "E", "\xff"};
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<size_t> len(0, 3), pick(0, pieces.size() - 1);
    std::string s;
    size_t n = len(rng);
    bool digitsOnly = kind(rng) < 7;
    for (size_t i = 0; i < n; ++i) s += digitsOnly ? pieces[pick(rng) % 4] : pieces[pick(rng)];
    return s;
}

// The old list's lookup answers exactly as a search with the rule's equality,
// asked in order as the comparison step asks and against it; long entries
// share their keys' first bytes, so that only whole keys or texts decide.
TEST(StringList, ContainsFindsExactlyTheEqualEntries) {
    static const Lines tails = {"",   "A",  "a", "É",    "é", "e\xcc\x81",
                                "号", "-1", " ", "\xff", "ß", "ss"};
    for (const char* locale : {"zh_CN.UTF-8", "zh_CN.GBK", "C"}) {
        auto rule = Rule(locale);
        std::mt19937 rng(9);
        for (int round = 0; round < 20; ++round) {
            auto entry = [&] {
                if (rng() % 2 == 0) return RandomEntry(rng);
                std::string s = "138001380013800" + std::to_string(rng() % 3);
                for (int k = rng() % 3; k > 0; --k) s += tails[rng() % tails.size()];
                return s;
            };
            Lines oldLines, newLines;
            for (int i = rng() % 150; i > 0; --i) oldLines.push_back(entry());
            for (int i = rng() % 150; i > 0; --i) newLines.push_back(entry());
            TStringList old(rule);
            old.Assign(Text(oldLines));
            TStringList fresh = SortedList(rule);
            fresh.Assign(Text(newLines));
            auto expected = [&](int i) {
                for (int j = 0; j < old.Count(); ++j)
                    if (rule->Equal(old.Strings(j), fresh.Strings(i))) return true;
                return false;
            };
            for (int i = 0; i < fresh.Count(); ++i)
                ASSERT_EQ(expected(i), old.Contains(fresh, i))
                    << locale << " '" << fresh.Strings(i) << "'";
            for (int i = fresh.Count() - 1; i >= 0; --i)
                ASSERT_EQ(expected(i), old.Contains(fresh, i))
                    << locale << " backwards '" << fresh.Strings(i) << "'";
        }
    }
}

// Bulk loading and merging must give exactly what one sorted insertion after
// another gives, including which text of equal entries stays.
TEST(StringList, BulkBuildEqualsOneInsertionAfterAnother) {
    for (const char* locale : {"zh_CN.UTF-8", "C"}) {
        auto rule = Rule(locale);
        std::mt19937 rng(3);
        for (int round = 0; round < 60; ++round) {
            Lines file, memo;
            std::uniform_int_distribution<int> count(0, 120);
            for (int i = count(rng); i > 0; --i) file.push_back(RandomEntry(rng));
            for (int i = count(rng) / 3; i > 0; --i) memo.push_back(RandomEntry(rng));
            TStringList oneByOne = OneByOne(rule, file, memo), bulk = InBulk(rule, file, memo);
            ASSERT_EQ(Entries(oneByOne), Entries(bulk)) << locale << " round " << round;
            for (int i = 1; i < bulk.Count(); ++i)
                ASSERT_LT(rule->Compare(bulk.Strings(i - 1), bulk.Strings(i)), 0);
        }
    }
}

// A few memo lines into a long list take another road (a search for each);
// they too must land as one insertion after another puts them, equal ones
// to the file's entries dropped.
TEST(StringList, FewLinesIntoALongListEqualOneInsertionAfterAnother) {
    auto rule = Rule();
    std::mt19937 rng(4);
    Lines file, memo;
    for (int i = 0; i < 6000; ++i)
        file.push_back(std::to_string(rng() % 1000000) + (i % 3 == 0 ? RandomEntry(rng) : ""));
    for (int i = 0; i < 40; ++i) {
        std::string s = i % 2 == 0 ? file[rng() % file.size()] : RandomEntry(rng);
        for (char& ch : s)
            if (ch >= 'a' && ch <= 'z' && rng() % 2 == 0) ch = static_cast<char>(ch - 32);
        memo.push_back(s);
    }
    TStringList oneByOne = OneByOne(rule, file, memo), bulk = InBulk(rule, file, memo);
    ASSERT_EQ(Entries(oneByOne), Entries(bulk));
    // Its text entries still hold the memo's entries dropped as equal ones;
    // its lookup must not count them as entries.
    for (int i = 0; i < oneByOne.Count(); ++i)
        ASSERT_TRUE(bulk.Contains(oneByOne, i)) << oneByOne.Strings(i);
}

// The word sorts against std::sort, on sizes around their thresholds and on
// distributions that leave buckets empty, lopsided or all alike.
TEST(StringList, RadixSortOrdersLikeStdSort) {
    std::mt19937_64 rng(11);
    auto number = [&](int digits) {
        std::string s;
        for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + rng() % 10);
        uint64_t w = 0;
        packed::Pack(s, w, packed::Packing::kDigitsOnly);
        return w;
    };
    struct Case {
        const char* name;
        std::function<uint64_t(size_t)> word;
    };
    size_t size = 0;
    const Case cases[] = {
        {"any 64 bits", [&](size_t) { return rng(); }},
        {"11-digit numbers", [&](size_t) { return number(11); }},
        {"0 to 15 digits", [&](size_t) { return number(static_cast<int>(rng() % 16)); }},
        {"all alike", [&](size_t) { return uint64_t{0x123456789}; }},
        {"two values", [&](size_t) { return rng() % 2 ? uint64_t{7} : uint64_t{1} << 62; }},
        {"one value but a few", [&](size_t i) { return i % 997 == 5 ? rng() : uint64_t{42}; }},
        {"low bits only", [&](size_t) { return uint64_t{0xABC} << 40 | (rng() & 0xFF); }},
        {"descending", [&](size_t i) { return ~uint64_t{0} - i * 3; }},
        {"ascending", [&](size_t i) { return i * 3; }},
        {"ascending but the last", [&](size_t i) { return i + 1 == size ? 0 : i * 3 + 1; }},
        {"ascending but one", [&](size_t i) { return i == 40 ? uint64_t{0} : i * 3 + 1; }},
    };
    for (size_t n : {0, 1, 2, 48, 49, 1000, 32768, 32769, 300000}) {
        size = n;
        for (const Case& c : cases) {
            std::vector<uint64_t> words(n);
            for (size_t i = 0; i < n; ++i) words[i] = c.word(i);
            // The copying sort leaves out the words with the top bit set.
            std::vector<uint64_t> kept, copied(n);
            for (uint64_t w : words)
                if (!(w >> 63)) kept.push_back(w);
            std::sort(kept.begin(), kept.end());
            copied.resize(RadixSortCopy(words.data(), n, uint64_t{1} << 63, copied.data()));
            ASSERT_EQ(copied, kept) << c.name << ", " << n << " words, copied";

            std::vector<uint64_t> expected = words;
            std::sort(expected.begin(), expected.end());
            RadixSort(words);
            ASSERT_EQ(words, expected) << c.name << ", " << n << " words";
        }
    }
}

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
// ID card numbers held in both spellings, either first, and once: every
// entry's first spelling is the one it is found by and reported in.
NumberText TwoSpellings() {
    return Text({"11010519491231002x", "11010519491231002X", "110105194912310030",
                 "11010519491231004X", "11010519491231004x", "11010519491231005x",
                 "11010519491231006x", "11010519491231006X", "11010519491231007X",
                 "11010519491231007x"});
}

// What an old list of TwoSpellings() finds and leaves.
void ExpectTwoSpellingsAnswered(const TStringList& old, std::shared_ptr<const Collation> rule) {
    TStringList asked =
        InBulk(std::move(rule), {"11010519491231002X", "11010519491231004x", "110105194912310031"});
    old.NoteFinds();
    std::vector<bool> found;
    for (int i = 0; i < asked.Count(); ++i) found.push_back(old.Contains(asked, i));
    EXPECT_EQ((std::vector<bool>{true, false, true}), found);
    EXPECT_EQ((Lines{"110105194912310030", "11010519491231005x", "11010519491231006x",
                     "11010519491231007X"}),
              Entries(old.NotFound()));
}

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

// A sorted list ranks its text entries by where each text begins, where it
// marked their lengths as it kept them, and by their positions otherwise:
// texts past the place limit, those of a list sorted once it held them, and
// those added afterwards. Each way gives the rule's order, the first added
// of equal entries kept, at every length a mark tells or cannot.
TEST(StringList, TextsRankedByPlaceOrByPositionSortAsTheRuleDoes) {
    auto rule = Rule();
    std::mt19937 rng(23);
    Lines file;
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        switch (rng() % 5) {
            case 0: {
                static const size_t lengths[] = {1, 2, 254, 255, 256, 300};
                s = std::string(lengths[rng() % 6] - 1, "abc"[rng() % 3]);
                s.insert(rng() % (s.size() + 1), 1, "xyzXYZ"[rng() % 6]);
                break;
            }
            case 1:
                s = "Name" + std::to_string(rng() % 400);
                break;
            case 2:
                s = "\xe7\x8e\x8b" + std::to_string(rng() % 300);
                break;
            case 3:
                s = std::to_string(rng() % 100000);
                break;
            default:
                // An earlier entry again, maybe in the other case.
                s = !file.empty() ? file[rng() % file.size()] : "n";
                if (rng() % 2) std::transform(s.begin(), s.end(), s.begin(), ::toupper);
        }
        file.push_back(s);
    }
    Lines model = file;
    std::stable_sort(model.begin(), model.end(), [&](const std::string& a, const std::string& b) {
        return rule->Compare(a, b) < 0;
    });
    model.erase(
        std::unique(model.begin(), model.end(),
                    [&](const std::string& a, const std::string& b) { return rule->Equal(a, b); }),
        model.end());

    test::TempDir dir;
    std::string path = dir.Write("mixed.txt", test::Join(file, "\n"));
    for (uint64_t limit : {uint64_t{1} << 32, uint64_t{5000}, uint64_t{1}}) {
        SetPlaceLimit(limit);
        TStringList read = SortedList(rule);
        read.LoadFromFile(path);
        EXPECT_EQ(model, Entries(read)) << limit;
        EXPECT_EQ(model, Entries(InBulk(rule, file))) << limit;
    }
    SetPlaceLimit(uint64_t{1} << 32);

    TStringList later(rule);
    later.Assign(Text(file));
    later.SetSorted(true);
    EXPECT_EQ(model, Entries(later));

    // The file's first half read, the rest added as a memo.
    Lines half(file.begin(), file.begin() + file.size() / 2),
        rest(file.begin() + file.size() / 2, file.end());
    TStringList read = SortedList(rule);
    read.LoadFromFile(dir.Write("half.txt", test::Join(half, "\n")));
    read.AddStrings(rest);
    EXPECT_EQ(model, Entries(read));
}

// A sorted list's reader keeps a length byte before each text: the buffer it
// reserves ahead holds them, for a last line without its end and for long
// lines, so that the text is never copied into a buffer twice its size.
TEST(StringList, TheReadersBufferHoldsTheLengthBytes) {
    test::TempDir dir;
    std::mt19937 rng(5);
    for (size_t longLine : {size_t{8}, size_t{300}}) {
        std::string data;
        while (data.size() < 3 * LineSplitter::kSample) {
            data += "Name" + std::to_string(rng() % 1000000);
            if (rng() % 4 == 0) data += std::string(longLine, 'x');
            data += "\n";
        }
        data.pop_back();  // the last line has no end
        EntriesRead read = ReadEntries(dir.Write("names.txt", data), LocaleSettings{"UTF-8", ""},
                                       true, packed::Packing::kDigitsOnly);
        EXPECT_LT(read.store.TextCapacity(), data.size() + data.size() / 8) << longLine;
        EXPECT_GE(read.store.TextCapacity(), read.store.TextBytes());
    }
}

// An old list indexed in its own words answers as one indexed in a copy: the
// same finds, the same first spelling of an entry held twice, the same
// entries not found. Meanwhile it holds none to read or select from; a
// change gives them back, the same ones, in the index's order, where
// IndexOf told.
TEST(StringList, AListIndexedInItsOwnWordsAnswersAsACopy) {
    auto rule = Rule();
    TStringList fixture(rule);
    fixture.Assign(TwoSpellings());
    fixture.PrepareLookupInPlace();
    ExpectTwoSpellingsAnswered(fixture, rule);

    std::mt19937 rng(17);
    Lines file;
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        switch (rng() % 6) {
            case 0:
                s = "1101051949123" + std::to_string(1000 + rng() % 300) +
                    "0123456789Xx"[rng() % 12];
                break;
            case 1:
                s = "138" + std::to_string(10000000 + rng() % 3000);
                break;
            case 2:
                s = std::string(rng() % 2 ? "Name" : "NAME") + std::to_string(rng() % 500);
                break;
            case 3:
                s = std::string(260 + rng() % 3, 'L');  // longer than an index word tells
                break;
            case 4:
                s = "+86" + std::to_string(rng() % 400);
                break;
            default:
                s = !file.empty() ? file[rng() % file.size()] : "";
        }
        file.push_back(s);
    }
    TStringList copy(rule), inPlace(rule);
    copy.Assign(Text(file));
    inPlace.Assign(Text(file));
    copy.PrepareLookup();
    inPlace.PrepareLookupInPlace();
    ASSERT_EQ(copy.Count(), inPlace.Count());
    std::string digits;
    EXPECT_THROW(inPlace.View(0, digits), EStringListError);
    TStringList selected(rule);
    EXPECT_THROW(selected.AssignSelected(inPlace, PositionSet(inPlace.Count())), EStringListError);

    Lines probes;
    for (int i = 0; i < 3000; ++i) {
        std::string s = file[rng() % file.size()];
        if (rng() % 3 == 0 && !s.empty()) s.back() ^= rng() % 2 ? 0x20 : 0x01;
        probes.push_back(s);
    }
    TStringList fresh = InBulk(rule, probes);
    copy.NoteFinds();
    inPlace.NoteFinds();
    std::vector<std::pair<std::string, int>> told;
    for (int i = 0; i < fresh.Count(); ++i) {
        std::string probe(fresh.Strings(i));
        ASSERT_EQ(copy.Contains(fresh, i), inPlace.Contains(fresh, i)) << probe;
        int at = inPlace.IndexOf(probe);
        ASSERT_EQ(copy.IndexOf(probe) >= 0, at >= 0) << probe;
        if (at >= 0) told.emplace_back(probe, at);
    }
    ASSERT_EQ(Entries(copy.NotFound()), Entries(inPlace.NotFound()));

    inPlace.Reserve(inPlace.Count() + 1);
    for (const auto& [probe, at] : told)
        ASSERT_TRUE(rule->Equal(probe, inPlace.Strings(at))) << probe;
    Lines before = file, after = Entries(inPlace);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    ASSERT_EQ(before, after);
}

// The same for numbers of many digits beside decorated copies of them, where
// the keys' first bytes tie and only the rest can tell.
TEST(StringList, BulkBuildOfLongNumbersEqualsOneInsertionAfterAnother) {
    static const Lines decorations = {"",  "",  "", " A", "号", "-", "'", "a", "\xe4\xb8\xad",
                                      "é", "0", "9"};
    for (const char* locale : {"zh_CN.UTF-8", "C", "de_DE.UTF-8"}) {
        auto rule = Rule(locale);
        std::mt19937 rng(7);
        for (int round = 0; round < 20; ++round) {
            Lines file;
            std::string base = "138" + std::to_string(10000000 + rng() % 90000000);
            for (int i = 0; i < 400; ++i) {
                std::string s = base.substr(0, 6 + rng() % 6) + std::to_string(rng() % 100);
                if (rng() % 4 == 0)
                    s.insert(rng() % s.size(), decorations[rng() % decorations.size()]);
                if (rng() % 5 == 0) s = "tel" + s;
                file.push_back(s.substr(0, 1 + rng() % 18));
            }
            ASSERT_EQ(Entries(OneByOne(rule, file)), Entries(InBulk(rule, file)))
                << locale << " round " << round;
        }
    }
}

// Most text entries sharing a long beginning are ranked apart by the prefixes
// past it, then merged with entries of digits alone by their prefixes from the
// start: the two must not be confused. Long enough to be shared between
// cores.
TEST(StringList, ASharedBeginningRankedApartStillMergesWithDigits) {
    for (const char* locale : {"zh_CN.UTF-8", "C"}) {
        auto rule = Rule(locale);
        std::mt19937 rng(23);
        Lines file;
        for (int i = 0; i < 24000; ++i) {
            if (i % 8 == 0) {
                file.push_back(std::to_string(rng() % 100000000000ULL));
            } else {
                file.push_back("CUST-0000" + std::to_string(rng() % 10000000));
            }
        }
        ASSERT_EQ(Entries(OneByOne(rule, file)), Entries(InBulk(rule, file))) << locale;
    }
}

// Where most entries share their keys' first bytes but not a long text (a
// "+86" or a Chinese word in front), they are ranked past those bytes, on
// every core.
TEST(StringList, MostEntriesSharingTheirFirstKeyBytesRankAsOneByOne) {
    for (const char* locale : {"zh_CN.UTF-8", "C"}) {
        auto rule = Rule(locale);
        for (const std::string prefix : {"+861",
                                         "\xe4\xb8\xad\xe6\x96\x87"
                                         "1"}) {
            std::mt19937 rng(37);
            Lines file;
            for (int i = 0; i < 20000; ++i) {
                std::string digits = std::to_string(1000000000 + rng() % 1000000000);
                if (i % 8 == 0) {
                    file.push_back(digits);
                } else if (i % 8 == 1) {
                    file.push_back(prefix + (rng() % 2 ? "3800" : "38AB") + digits.substr(6));
                } else {
                    file.push_back(prefix + digits);
                }
            }
            ASSERT_EQ(Entries(OneByOne(rule, file)), Entries(InBulk(rule, file)))
                << locale << " " << prefix;
        }
    }
}

// Most entries share their keys' first sixteen bytes but not their texts'
// first eight characters ('-' counts in a text, not in its key's first
// part): they are ranked eight key bytes further at each depth, an entry
// that needs its whole key sends its depth back to whole keys, and the
// digits alone still merge by the prefixes from the start.
TEST(StringList, EntriesSharingSixteenKeyBytesRankAsOneByOne) {
    struct Case {
        const char* name;
        const char* odd;  // an entry that needs its whole key, or none
        int repeats;      // copies of one entry, in two spellings, added
        const char* spellings[2];
    } cases[] = {
        {"every entry plain", nullptr, 0, {}},
        {"one entry needing its whole key", "+861380e\xcc\x81", 0, {}},
        {"most entries one repeated",
         nullptr,
         50000,
         {"+86138001380001000A", "+86138001380001000a"}},
        // Equal by the rule but not surely equal by their bytes.
        {"most entries one repeated, its case beyond ASCII",
         nullptr,
         50000,
         {"+86138001380001000\xc3\x89", "+86138001380001000\xc3\xa9"}},
    };
    for (const char* locale : {"zh_CN.UTF-8", "C"}) {
        auto rule = Rule(locale);
        for (const Case& c : cases) {
            std::mt19937 rng(41);
            Lines file;
            // Not a multiple of the cores, so that the parts are uneven.
            for (int i = 0; i < 40001; ++i) {
                // Of few kinds of digit and unlike lengths, so that each
                // eight key bytes tie for some and not others.
                std::string tail;
                for (int k = 1 + rng() % 14; k > 0; --k) tail += "01"[rng() % 2];
                switch (i % 16) {
                    case 0:
                        file.push_back(std::to_string(rng() % 100000000000ULL));
                        break;
                    case 1:
                        file.push_back("+86-138001380001" + tail);
                        break;
                    case 2:
                        file.push_back("+861380" + tail);
                        break;
                    case 3:
                        file.push_back(file[rng() % i]);
                        break;
                    default:
                        // The same but for case now and then: the first kept.
                        file.push_back("+86138001380001" + tail + (rng() % 2 ? "a" : "A"));
                }
                if (c.odd && i == 30000) file.push_back(c.odd);
                if (i == 30000)
                    for (int k = 0; k < c.repeats; ++k) file.push_back(c.spellings[k % 2]);
            }
            ASSERT_EQ(Entries(OneByOne(rule, file)), Entries(InBulk(rule, file)))
                << locale << ", " << c.name;
        }
    }
}

// Entries alike in their first characters, where those have no key of their
// own per character, are ranked by whole keys, a run of them at once: runs
// whose keys fill more memory than a few entries need must rank as short ones.
TEST(StringList, LongRunsOfEntriesAlikeRankByWholeKeys) {
    static const Lines tails = {"a", "A", "b", "B", "1", "é", "É", "中"};
    for (const char* locale : {"zh_CN.UTF-8", "C"}) {
        auto rule = Rule(locale);
        std::mt19937 rng(31);
        for (int run : {3, 40, 90, 700}) {
            Lines file;
            for (int i = 0; i < run; ++i) {
                // "éé中文", each accent a combining mark.
                std::string s =
                    "e\xcc\x81"
                    "e\xcc\x81"
                    "\xe4\xb8\xad\xe6\x96\x87";
                for (int k = 0; k < 12; ++k) s += tails[rng() % tails.size()];
                file.push_back(s);
                // The same but for case now and then: dropped, the first kept.
                if (rng() % 4 == 0) {
                    for (char& ch : s)
                        if (ch == 'a' || ch == 'b') ch = static_cast<char>(ch - 32);
                    file.push_back(s);
                }
            }
            ASSERT_EQ(Entries(OneByOne(rule, file)), Entries(InBulk(rule, file)))
                << locale << " run " << run;
        }
    }
}

// A selection shares its source's texts: it must read as a copy would, the
// positions at the ends of each 64 included, whichever of the two lists
// changes or goes afterwards.
TEST(StringList, ASelectionReadsAsACopyWhateverChangesAfterwards) {
    std::mt19937 rng(5);
    Lines lines;
    for (int i = 0; i < 300; ++i)
        lines.push_back(i % 3 == 0 ? std::to_string(13800138000 + i) : RandomEntry(rng) + "x");
    static const std::vector<int> edges = {0, 1, 62, 63, 64, 65, 127, 128, 255, 256, 299};
    const std::vector<std::pair<const char*, std::function<void(TStringList&, TStringList&)>>>
        afterwards = {
            {"nothing", [](TStringList&, TStringList&) {}},
            {"the source gains an entry",
             [](TStringList& s, TStringList&) { s.Add("新的 entry"); }},
            {"the selection gains an entry",
             [](TStringList&, TStringList& t) { t.Add("新的 entry"); }},
            {"the source is cleared", [](TStringList& s, TStringList&) { s.Clear(); }},
            {"the source is reloaded",
             [](TStringList& s, TStringList&) {
                 s.Assign(Text({"other", "entries"}));
             }},
            {"the source goes",
             [](TStringList& s, TStringList&) { TStringList gone(std::move(s)); }},
        };
    // Copied, copied into memory that holds other words (with space for all,
    // or too little), or taken in the source's own memory.
    const std::vector<
        std::pair<const char*, std::function<void(TStringList&, TStringList&, const PositionSet&)>>>
        selections = {
            {"copied",
             [](TStringList& s, TStringList& t, const PositionSet& p) { t.AssignSelected(s, p); }},
            {"copied into memory",
             [](TStringList& s, TStringList& t, const PositionSet& p) {
                 t.AssignSelected(s, p, std::vector<uint64_t>(400, 7));
             }},
            {"copied into too little memory",
             [](TStringList& s, TStringList& t, const PositionSet& p) {
                 t.AssignSelected(s, p, std::vector<uint64_t>(3, 7));
             }},
            {"taken",
             [](TStringList& s, TStringList& t, const PositionSet& p) { t.TakeSelected(s, p); }},
        };
    for (const auto& [how, select] : selections) {
        for (const auto& [what, change] : afterwards) {
            TStringList source(Rule());
            // With a byte-order mark, an encoding that an emptied list would not have.
            Buffer marked;
            marked.Append("\xEF\xBB\xBF" + test::Join(lines, "\r\n"));
            source.Assign(ParseNumberText(std::move(marked), LocaleSettings{"UTF-8", ""}));
            PositionSet positions(source.Count());
            Lines expected;
            for (int i = 0; i < source.Count(); ++i)
                if (std::count(edges.begin(), edges.end(), i) > 0 || rng() % 2 == 0) {
                    positions.Insert(i);
                    expected.push_back(source.Strings(i));
                }
            TextEncoding encoding = source.Encoding();
            TStringList selection(Rule());
            select(source, selection, positions);
            if (std::string(how) == "taken") {
                EXPECT_EQ(0, source.Count());
                EXPECT_EQ(encoding, source.Encoding());
            }
            EXPECT_EQ(encoding, selection.Encoding());
            Lines before = Entries(source);
            change(source, selection);
            Lines got = Entries(selection);
            if (std::string(what) == "the selection gains an entry") {
                ASSERT_EQ("新的 entry", got.back());
                got.pop_back();
            }
            EXPECT_EQ(expected, got) << how << ", " << what;
            if (std::string(what) == "the selection gains an entry")
                EXPECT_EQ(before, Entries(source)) << how;
        }
    }
}

}  // namespace
}  // namespace velmora
