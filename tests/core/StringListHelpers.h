// The string list tests' helpers: rules of a locale, lists built one entry
// at a time or as a load builds them, random entries, and an old list of ID
// card numbers in two spellings with what it must answer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/list/StringList.h"
#include "tests/support/TestUtil.h"

namespace velmora {

inline std::shared_ptr<const Collation> Rule(const char* locale = "zh_CN.UTF-8") {
    return std::make_shared<const Collation>(
        LocaleSettings{CodePageOfLocaleName(locale), CollationOfLocaleName(locale)});
}

inline std::vector<std::string> Entries(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.Strings(i));
    return out;
}

inline TStringList SortedList(std::shared_ptr<const Collation> rule = Rule()) {
    TStringList list(std::move(rule));
    list.SetSorted(true);
    return list;
}

inline NumberText Text(const std::vector<std::string>& lines) {
    Buffer b;
    b.Append(test::Join(lines, "\r\n"));
    return ParseNumberText(std::move(b), LocaleSettings{"UTF-8", ""});
}

using Lines = std::vector<std::string>;

// A sorted list of `file`, then `memo`, by one insertion after another; the
// file's lines as reading keeps them, bytes that are not UTF-8 escaped.
inline TStringList OneByOne(std::shared_ptr<const Collation> rule, const Lines& file,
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
inline TStringList InBulk(std::shared_ptr<const Collation> rule, const Lines& file,
                          const Lines& memo = {}) {
    TStringList list = SortedList(std::move(rule));
    list.Assign(Text(file));
    list.AddStrings(memo);
    return list;
}

inline std::string RandomEntry(std::mt19937& rng) {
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

// ID card numbers held in both spellings, either first, and once: every
// entry's first spelling is the one it is found by and reported in.
inline NumberText TwoSpellings() {
    return Text({"11010519491231002x", "11010519491231002X", "110105194912310030",
                 "11010519491231004X", "11010519491231004x", "11010519491231005x",
                 "11010519491231006x", "11010519491231006X", "11010519491231007X",
                 "11010519491231007x"});
}

// What an old list of TwoSpellings() finds and leaves.
inline void ExpectTwoSpellingsAnswered(const TStringList& old,
                                       std::shared_ptr<const Collation> rule) {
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

}  // namespace velmora
