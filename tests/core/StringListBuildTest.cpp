// How a sorted list is built: in bulk and by merging as one insertion after
// another, the word sorts, and the ranking of texts by place, by position and
// past shared beginnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "core/list/EntryReader.h"
#include "core/list/LineSplitter.h"
#include "core/list/Radix.h"
#include "core/list/StringList.h"
#include "core/rule/PackedDigits.h"
#include "tests/core/StringListHelpers.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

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

}  // namespace
}  // namespace velmora
