// The string list: insertion, lookup, bounds, saving, the old list's lookups
// and index, and selections that share their source's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <utility>

#include "core/base/Errors.h"
#include "core/list/StringList.h"
#include "tests/core/StringListHelpers.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

// Each case goes in by three routes: Add one entry at a time, Assign of parsed text, and
// AddStrings. All three must give one result, so a route that orders entries or drops repeats in
// its own way shows up under its label.
TEST(StringList, SortedInsertion) {
    // Digits compare as text, not by value: "1234" comes before "99" because '1' is below '9'. Of
    // equal entries the one added first stays, so "ABC " is dropped beside "abc ", while "abc"
    // without the blank is an entry of its own.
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

// A sorted list gives the place as it is right after the insertion. "1" goes in front of "5" and
// gets 0, which moves "5" to 1, and that is the place the repeated "5" is told.
TEST(StringList, AddGivesPositions) {
    TStringList sorted = SortedList();
    EXPECT_EQ(0, sorted.Add("5"));
    EXPECT_EQ(0, sorted.Add("1"));
    EXPECT_EQ(2, sorted.Add("9"));
    EXPECT_EQ(1, sorted.Add("5"));  // already there
    // Without sorting nothing is looked for: the second "5" is appended and gets a place of its
    // own.
    TStringList plain(Rule());
    EXPECT_EQ(0, plain.Add("5"));
    EXPECT_EQ(1, plain.Add("5"));
}

TEST(StringList, UnsortedKeepsFileOrderAndDuplicates) {
    TStringList old(Rule());
    // The empty line between the two fives is an entry too, and the repeated "5" is not folded
    // into the first.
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
            // The count is taken before the round, or the unsorted loop would chase its own
            // additions forever. In the sorted list an insertion shifts what follows: in round 0
            // the 301 a's land at place 1, so i = 1 lengthens them again and "name" waits for a
            // later round. The expected entries are therefore noted from what was really read.
            for (int i = 0, n = list.Count(); i < n; ++i) {
                std::string entry(list.View(i, digits));
                entry += static_cast<char>('a' + round);
                int at = list.Add(entry);
                // The view goes straight into Add, with no string of its own between as above. The
                // sorted list already holds this entry and must not grow, while the unsorted one
                // gains a second copy, hence the extra push below.
                list.Add(list.View(at, digits));
                expected.push_back(entry);
                if (!sorted) expected.push_back(entry);
            }
        }
        Lines got = Entries(list);
        // Expected entries stand in the order they were added, which is not the sorted list's
        // order, so both sides are put in byte order first. A plain unique is enough for the
        // sorted case, since all letters here are lower case and no two spellings can be equal.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        if (sorted) expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(expected, got) << sorted;
    }
}

// Of the equal entries the lowest place counts: "7" stands at 0 and 3 and gives 0, "ABC" gives 1
// because "abc" comes before it. The match is on the whole entry, so "77" and "abc " are absent,
// and ß matches itself but not SS.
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
    // Seven entries held places 0 to 6. "9" was sought and missed just before, so an index kept
    // from then would still miss it.
    EXPECT_EQ(7, old.IndexOf("9"));
    TStringList empty(Rule());
    EXPECT_EQ(-1, empty.IndexOf("1"));
}

TEST(StringList, FindGivesThePlaceOfAnAbsentEntry) {
    TStringList list = SortedList();
    // Starting from -1 shows that Find writes the place even when it returns false and the list is
    // empty.
    int index = -1;
    EXPECT_FALSE(list.Find("1", index));
    EXPECT_EQ(0, index);
    list.AddStrings(Lines{"10", "30", "20"});
    EXPECT_TRUE(list.Find("20", index));
    EXPECT_EQ(1, index);
    EXPECT_FALSE(list.Find("25", index));
    EXPECT_EQ(2, index);
    // As text "4" comes after "30", so its place is 3, the count itself: the place of an absent
    // entry may be one past the last.
    EXPECT_FALSE(list.Find("4", index));
    EXPECT_EQ(3, index);
}

TEST(StringList, StringsOutOfBounds) {
    TStringList list(Rule());
    list.Add("1");
    // One below the first place, the count itself, and one well past it. ADD_FAILURE does not
    // throw, so a call that wrongly succeeds is reported and the loop goes on.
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
    // The largest 32-bit int is still allowed, the same type Count gives. The next number is added
    // up in size_t, since as an int it would overflow before the call.
    EXPECT_NO_THROW(CheckEntryCount(2147483647));
    try {
        CheckEntryCount(size_t{2147483647} + 1);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string::npos, e.Message().find("2147483647")) << e.Message();
        EXPECT_EQ(std::string::npos, e.Message().find("memory")) << e.Message();
    }
}

// Clearing a list that is already empty and adding no strings both change nothing, and Clear drops
// the entries but leaves the list sorted.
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
    // "ABC" and "138" meet equal entries from the file and are dropped, so the file's "abc" keeps
    // its spelling. Within the memo the earlier one wins in the same way, "Xy" over "xY".
    list.AddStrings(Lines{"ABC", "137", "138", "Xy", "xY"});
    EXPECT_EQ((Lines{"137", "138", "139", "abc", "Xy"}), Entries(list));
}

TEST(StringList, SaveTextEndsEveryEntryWithCrLf) {
    TStringList list(Rule());
    list.Add("A");
    list.Add("");
    Buffer text = list.Text();
    // An empty entry still gets its line end, so it is not lost on saving, while a list with no
    // entries gives no bytes at all.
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
        // A number of 19 digits packs from 6000000000000000000 to 7152921504606846975, and a
        // leading 6 stays inside that range. Odd rounds keep their random first digit, so numbers
        // outside it come up as well.
        if (digits.size() == 19 && i % 2 == 0) digits[0] = '6';
        add(i % 50 == 7 ? "tel" + digits : digits);
        // About three million bytes, added among short entries: whatever still waits in the buffer
        // must be written before it, or the order would differ from the expected text.
        if (i == 120000) add(std::string(3 << 20, 'x'));
        if (i == 120001) add("12345678901234567890");  // one digit too many to pack
    }
    Buffer text = list.Text();
    ASSERT_EQ(expected.size(), text.Size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, several megabytes
    // each, on a failure.
    EXPECT_TRUE(expected == std::string(text.View(0, text.Size())));
}

// The old list's lookup answers exactly as a search with the rule's equality,
// asked in order as the comparison step asks and against it; long entries
// share their keys' first bytes, so that only whole keys or texts decide.
TEST(StringList, ContainsFindsExactlyTheEqualEntries) {
    // Near pairs that a rule may or may not hold equal: A and a, É and é, é as one character and
    // as e with a combining accent, ß and ss, and a byte that is not UTF-8. The test doesn't
    // decide which are equal; the rule's Equal does.
    static const Lines tails = {"",   "A",  "a", "É",    "é", "e\xcc\x81",
                                "号", "-1", " ", "\xff", "ß", "ss"};
    for (const char* locale : {"zh_CN.UTF-8", "zh_CN.GBK", "C"}) {
        auto rule = Rule(locale);
        std::mt19937 rng(9);
        for (int round = 0; round < 20; ++round) {
            auto entry = [&] {
                if (rng() % 2 == 0) return RandomEntry(rng);
                // Sixteen digits of which only the last varies, 0 to 2, then up to two tails, so
                // many entries differ late or not at all.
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
            // The model is a plain scan of the old list with the rule's equality, slow but
            // independent of any index or key.
            auto expected = [&](int i) {
                for (int j = 0; j < old.Count(); ++j)
                    if (rule->Equal(old.Strings(j), fresh.Strings(i))) return true;
                return false;
            };
            for (int i = 0; i < fresh.Count(); ++i)
                ASSERT_EQ(expected(i), old.Contains(fresh, i))
                    << locale << " '" << fresh.Strings(i) << "'";
            // The same questions from the last to the first: an answer may not depend on the
            // questions coming in ascending order.
            for (int i = fresh.Count() - 1; i >= 0; --i)
                ASSERT_EQ(expected(i), old.Contains(fresh, i))
                    << locale << " backwards '" << fresh.Strings(i) << "'";
        }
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
                // Seventeen digits with 300 possible values and one of twelve endings make 3600
                // numbers for some 3300 draws, so repeats and pairs ending in X and x both occur.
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
    // The position set is still empty, so even a selection of no entries is refused while the
    // words serve as the index.
    EXPECT_THROW(selected.AssignSelected(inPlace, PositionSet(inPlace.Count())), EStringListError);

    Lines probes;
    for (int i = 0; i < 3000; ++i) {
        std::string s = file[rng() % file.size()];
        // Flipping 0x20 turns a final X into x, another spelling of the same entry. Flipping 0x01
        // turns a final 2 into 3, a neighbour the file may or may not hold.
        if (rng() % 3 == 0 && !s.empty()) s.back() ^= rng() % 2 ? 0x20 : 0x01;
        probes.push_back(s);
    }
    TStringList fresh = InBulk(rule, probes);
    // NoteFinds comes before the questions, as NotFound below reports what those questions left
    // unfound.
    copy.NoteFinds();
    inPlace.NoteFinds();
    std::vector<std::pair<std::string, int>> told;
    for (int i = 0; i < fresh.Count(); ++i) {
        std::string probe(fresh.Strings(i));
        ASSERT_EQ(copy.Contains(fresh, i), inPlace.Contains(fresh, i)) << probe;
        int at = inPlace.IndexOf(probe);
        // Only found or not found is compared. The places may differ, since the list indexed in
        // place tells them in the index's order; they are kept in told and checked once its
        // entries can be read again.
        ASSERT_EQ(copy.IndexOf(probe) >= 0, at >= 0) << probe;
        if (at >= 0) told.emplace_back(probe, at);
    }
    ASSERT_EQ(Entries(copy.NotFound()), Entries(inPlace.NotFound()));

    // Reserve counts as a change, so it gives the entries back without adding or removing one.
    inPlace.Reserve(inPlace.Count() + 1);
    for (const auto& [probe, at] : told)
        ASSERT_TRUE(rule->Equal(probe, inPlace.Strings(at))) << probe;
    // The order is now the index's, so both sides are sorted by bytes. Comparing bytes and not by
    // the rule shows that each repeat and each spelling came back.
    Lines before = file, after = Entries(inPlace);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    ASSERT_EQ(before, after);
}

// A selection shares its source's texts: it must read as a copy would, the
// positions at the ends of each 64 included, whichever of the two lists
// changes or goes afterwards.
TEST(StringList, ASelectionReadsAsACopyWhateverChangesAfterwards) {
    std::mt19937 rng(5);
    Lines lines;
    // Every third line is a phone number and the rest are texts. The added x keeps a random entry
    // from being empty or a bare number.
    for (int i = 0; i < 300; ++i)
        lines.push_back(i % 3 == 0 ? std::to_string(13800138000 + i) : RandomEntry(rng) + "x");
    static const std::vector<int> edges = {0, 1, 62, 63, 64, 65, 127, 128, 255, 256, 299};
    // Each change gets the source, then the selection. In the last one the source moves into a
    // local that dies as the lambda returns, so the selection has to keep the shared texts alive
    // by itself.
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
                 // 400 words have room for all 300 entries, and none of the old sevens may show in
                 // the result.
                 t.AssignSelected(s, p, std::vector<uint64_t>(400, 7));
             }},
            {"copied into too little memory",
             [](TStringList& s, TStringList& t, const PositionSet& p) {
                 // Three words are too few for any selection here, as the eleven edge positions
                 // are always chosen.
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
                    // Noted while the source can still be read, for taking empties it. It is read
                    // from the source and not from lines, because reading escapes bytes that are
                    // not UTF-8.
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
            // The source as the selection left it, which is empty when it was taken; needed to
            // show below that a growing selection doesn't write into its source.
            Lines before = Entries(source);
            change(source, selection);
            Lines got = Entries(selection);
            if (std::string(what) == "the selection gains an entry") {
                // The selection isn't sorted, so the new entry must be last. It is removed so that
                // the rest can be compared with the same expected entries as in the other cases.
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
