#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "core/rule/Collation.h"
#include "core/rule/KeyShortcuts.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

Collation Rule(const char* locale) {
    return Collation(LocaleSettings{CodePageOfLocaleName(locale), CollationOfLocaleName(locale)});
}

struct Case {
    const char* locale;
    std::string a;
    std::string b;
    int expected;  // sign of Compare(a, b)
    // Where Windows' own collation orders them otherwise; kSame elsewhere.
    int onWindows = kSame;
    static constexpr int kSame = 2;
};

TEST(Collation, OrdersAndEqualities) {
    const Case cases[] = {
        {"C", "100", "123", -1},
        {"C", "123", "1234", -1},
        {"C", "1234", "99", -1},
        {"C", "", "0", -1},
        {"C", "ABC", "abc", 0},
        {"C", "abc ", "abc", 1},
        {"C", "abc\t", "abc", 1},
        {"zh_CN.UTF-8", "中国", "中文", -1},
        {"zh_CN.GBK", "\xd6\xd0\xb9\xfa", "\xd6\xd0\xce\xc4", -1},  // 中国, 中文 in GBK
        {"zh_CN.UTF-8", "abc", "中", -1},                           // Latin before Han
        {"zh_CN.UTF-8", "Ä", "ä", 0},
        // Windows weighs "ß" as "ss" at every level: the shorter text first.
        {"C", "ß", "ss", 1, -1},
        {"C", "ß", "SS", 1, -1},
        {"C", "１２３", "123", 1},   // width counts
        {"C", "é", "e\xcc\x81", 0},  // canonically equal
        {"C", "e", "é", -1},
        {"C", "coop", "co-op", -1},  // a hyphen files beside, after the plain word
        {"C", "co-op", "coopa", -1},
        {"C", "it's", "its", 1},
        {"C", "13800000000", "1380000000a", -1},
        {"C", "138 0000", "1380000", -1},
        {"C", "K", "\xe2\x84\xaa", 0},  // KELVIN SIGN folds to k
        {"C", "\xff", "\xfe", 1},       // bad bytes stay apart
        {"C", "a\x01", "a", 1},
        {"zh_CN.GBK", "\xff", "\xfe", 1},
    };
    for (Case c : cases) {
        if (test::kOnWindows && c.onWindows != Case::kSame) c.expected = c.onWindows;
        Collation rule = Rule(c.locale);
        EXPECT_EQ(c.expected, rule.Compare(c.a, c.b))
            << c.locale << " '" << c.a << "' vs '" << c.b << "'";
        EXPECT_EQ(-c.expected, rule.Compare(c.b, c.a)) << c.locale << " reversed '" << c.a << "'";
        EXPECT_EQ(c.expected == 0, rule.Equal(c.a, c.b)) << c.locale << " '" << c.a << "'";
    }
}

// A rule made where a freed one stood is its own rule, not the old one.
TEST(Collation, ARuleMadeInAFreedOnesPlaceIsItsOwn) {
    std::optional<Collation> rule;
    rule.emplace(LocaleSettings{"UTF-8", ""});
    EXPECT_EQ(-1, rule->Compare("chata", "hrad"));
    rule.emplace(LocaleSettings{"UTF-8", "sk_SK"});  // Slovak files "ch" after "h"
    EXPECT_EQ(1, rule->Compare("chata", "hrad"));
    rule.emplace(LocaleSettings{"UTF-8", ""});
    EXPECT_EQ(-1, rule->Compare("chata", "hrad"));
}

std::string RandomDigits(std::mt19937& rng) {
    // Past the longest that a word packs and the longest whose key is
    // built without the collator.
    std::uniform_int_distribution<int> len(0, 22), digit('0', '9');
    std::string s(len(rng), '0');
    for (char& c : s) c = static_cast<char>(digit(rng));
    return s;
}

// The digit fast path must be exactly the full rule on digits-only entries.
TEST(Collation, DigitFastPathAgreesWithFullRule) {
    for (const char* locale : {"zh_CN.UTF-8", "zh_CN.GBK", "C"}) {
        Collation rule = Rule(locale);
        std::mt19937 rng(7);
        for (int i = 0; i < 20000; ++i) {
            std::string a = RandomDigits(rng);
            std::string b = i % 5 == 0 ? a.substr(0, a.size() / 2) : RandomDigits(rng);
            int full =
                CompareKeys(rule.Shortcuts().MakeFullKey(a), rule.Shortcuts().MakeFullKey(b));
            ASSERT_EQ(CompareDigits(a, b), full) << locale << " " << a << " vs " << b;
        }
    }
}

// Digits against mostly-ASCII entries: the shortcut must give exactly what
// the full rule gives, wherever it gives an answer.
TEST(Collation, DigitsAgainstOtherEntriesAgreeWithFullRule) {
    static const std::vector<std::string> tail = {"a", "Z",  " ",        "\t",   "\x01", "-",
                                                  "'", ".",  "#",        "~",    "ch",   "h",
                                                  "é", "中", "\xcc\x81", "\xff", "1",    "0"};
    for (const char* locale : {"C", "zh_CN.UTF-8", "zh_CN.GBK", "de_DE.UTF-8", "sk_SK.UTF-8",
                               "th_TH.UTF-8", "tr_TR.UTF-8", "ja_JP.UTF-8"}) {
        Collation rule = Rule(locale);
        std::mt19937 rng(17);
        int answered = 0;
        for (int i = 0; i < 20000; ++i) {
            std::string d = RandomDigits(rng), other = RandomDigits(rng).substr(0, rng() % 6);
            if (rng() % 3 == 0) other = d.substr(0, rng() % (d.size() + 1)) + other;
            for (int k = rng() % 3 + 1; k > 0; --k) other += tail[rng() % tail.size()];
            if (IsDigitsOnly(other)) continue;
            std::optional<int> fast = rule.Shortcuts().CompareDigitsWithOther(d, other);
            if (!fast) continue;
            ++answered;
            ASSERT_EQ(
                CompareKeys(rule.Shortcuts().MakeFullKey(d), rule.Shortcuts().MakeFullKey(other)),
                *fast)
                << locale << ": '" << d << "' vs '" << other << "'";
        }
        EXPECT_GT(answered, 1000) << locale;
    }
}

// Keys of digits-only entries are built without ICU: byte for byte ICU's.
TEST(Collation, DigitKeysAreIcusKeys) {
    for (const char* locale : {"C", "zh_CN.UTF-8", "zh_CN.GBK", "de_DE.UTF-8", "th_TH.UTF-8",
                               "ja_JP.UTF-8", "ar_SA.UTF-8", "hi_IN.UTF-8"}) {
        Collation rule = Rule(locale);
        std::mt19937 rng(23);
        std::vector<std::string> digits = {"6222021234567890123",   "62220212345678901234",
                                           "622202123456789012345", std::string(20, '9'),
                                           std::string(21, '0'),    std::string(16, '0')};
        for (int i = 0; i < 3000; ++i) digits.push_back(RandomDigits(rng));
        for (const std::string& d : digits) {
            ASSERT_EQ(rule.Shortcuts().MakeFullKey(d).bytes, rule.MakeKey(d).bytes)
                << locale << ": " << d;
        }
    }
}

// Keys of entries of characters of fixed weights are built without ICU too, except
// where a collation's contractions, ignorable characters, case or
// normalization forbid it: byte for byte ICU's either way. Their folded texts
// are found without ICU too.
TEST(Collation, KeysFromFixedWeightsAreIcusKeys) {
    static const std::vector<std::string> pieces = {"0",        "5",
                                                    "9",        "a",
                                                    "z",        "Q",
                                                    " ",        "-",
                                                    "'",        ".",
                                                    "#",        "~",
                                                    "_",        "(",
                                                    "@",        "\t",
                                                    "\x01",     "c",
                                                    "h",        "C",
                                                    "H",        "l",
                                                    "L",        "号",
                                                    "中",       "国",
                                                    "阿",       "码",
                                                    "é",        "ß",
                                                    "\xcc\x81", "ก",
                                                    "เ",        "\xe2\x84\xaa",
                                                    "１",       "\xf0\x9f\x98\x80",
                                                    "\xff",     "\xe5\x8f",
                                                    "Ω",        "ω",
                                                    "ä",        "Ａ",
                                                    "ａ",       "Ⅻ"};
    for (const char* locale :
         {"C", "zh_CN.UTF-8", "zh_CN.GBK", "de_DE.UTF-8", "sk_SK.UTF-8", "es_ES.UTF-8",
          "th_TH.UTF-8", "tr_TR.UTF-8", "da_DK.UTF-8", "ja_JP.UTF-8"}) {
        Collation rule = Rule(locale);
        std::mt19937 rng(29);
        for (int i = 0; i < 3000; ++i) {
            std::string s;
            for (int k = rng() % 30; k > 0; --k) s += pieces[rng() % pieces.size()];
            if (i % 3 == 0) s = "tel" + RandomDigits(rng) + s.substr(0, rng() % 3);
            if (i % 3 == 1) s = RandomDigits(rng) + pieces[rng() % pieces.size()];
            SortKey icu = rule.Shortcuts().MakeFullKey(s), scratch;
            ASSERT_EQ(icu.bytes, rule.MakeKey(s).bytes) << locale << ": '" << s << "'";
            ASSERT_EQ(icu.Folded(), rule.Folded(s)) << locale << ": '" << s << "'";
            for (size_t from : {0, 3, 8, 16, 24, 40, 56, 64, 101, 200, 320})
                ASSERT_EQ(PrefixOf(icu.bytes, from), rule.Shortcuts().KeyPrefix(s, scratch, from))
                    << locale << ": '" << s << "' from " << from;
        }
    }
}

// The entries of number lists beside the numbers (e-mail addresses, IDs,
// URLs, order numbers) are keyed from their characters' weights on every
// platform, not by the collator, and exactly as the collator keys them.
TEST(Collation, AsciiEntriesAreKeyedWithoutTheCollator) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string others = "._@:/ ";
    for (const char* locale : {"zh_CN.UTF-8", "en_US.UTF-8", "zh_CN.GBK"}) {
        Collation rule = Rule(locale);
        std::mt19937 rng(31);
        int plain = 0;
        for (int i = 0; i < 4000; ++i) {
            std::string s;
            // A quarter digits alone, as card and ID numbers are.
            bool digits = i % 4 == 0;
            for (int k = 1 + rng() % 40; k > 0; --k)
                s += digits      ? static_cast<char>('0' + rng() % 10)
                     : rng() % 6 ? letters[rng() % letters.size()]
                                 : others[rng() % others.size()];
            SortKey made, scratch;
            plain += rule.MakeKeyInto(s, made);
            SortKey full = rule.Shortcuts().MakeFullKey(s);
            ASSERT_EQ(full.bytes, made.bytes) << locale << ": '" << s << "'";
            for (size_t from : {0, 1, 7, 8, 13, 30, 64})
                ASSERT_EQ(PrefixOf(full.bytes, from), rule.Shortcuts().KeyPrefix(s, scratch, from))
                    << locale << ": '" << s << "' from " << from;
        }
        EXPECT_EQ(4000, plain) << locale << ": entries keyed by the collator";
    }
    // Where letters contract, entries that hold them are keyed by the
    // collator, and the rest still exactly as it keys them.
    struct Contracting {
        const char* locale;
        const char* contraction;
    } contracting[] = {{"sk_SK.UTF-8", "ch"}, {"hu_HU.UTF-8", "cs"}, {"da_DK.UTF-8", "aa"}};
    for (const Contracting& c : contracting) {
        Collation rule = Rule(c.locale);
        SortKey made;
        EXPECT_FALSE(rule.MakeKeyInto(c.contraction, made)) << c.locale;
        EXPECT_EQ(rule.Shortcuts().MakeFullKey(c.contraction).bytes, made.bytes) << c.locale;
        EXPECT_TRUE(rule.MakeKeyInto("xe.ex", made)) << c.locale << ": no letter of it contracts";
        std::mt19937 rng(37);
        for (int i = 0; i < 2000; ++i) {
            std::string s;
            for (int k = 1 + rng() % 12; k > 0; --k) s += "achsxzyAC."[rng() % 10];
            ASSERT_EQ(rule.Shortcuts().MakeFullKey(s).bytes, rule.MakeKey(s).bytes)
                << c.locale << ": '" << s << "'";
        }
    }
}

std::string RandomEntry(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {"1",         "3",  "9",  "0",  "a",
                                                    "A",         "b",  "B",  "-",  "'",
                                                    " ",         "\t", "ß",  "ss", "é",
                                                    "e\xcc\x81", "中", "文", "国", "\xff",
                                                    "\x81",      "１", "K",  "k",  "\xe2\x84\xaa",
                                                    "\xd6\xd0"};
    std::uniform_int_distribution<size_t> len(0, 5), pick(0, pieces.size() - 1);
    std::string s;
    for (size_t n = len(rng); n > 0; --n) s += pieces[pick(rng)];
    return s;
}

TEST(Collation, IsATotalOrderConsistentWithEquality) {
    for (const char* locale : {"zh_CN.UTF-8", "zh_CN.GBK", "C"}) {
        Collation rule = Rule(locale);
        std::mt19937 rng(11);
        for (int i = 0; i < 3000; ++i) {
            std::string a = RandomEntry(rng), b = RandomEntry(rng), c = RandomEntry(rng);
            int ab = rule.Compare(a, b), ba = rule.Compare(b, a);
            ASSERT_EQ(ab, -ba) << locale << ": " << a << " | " << b;
            ASSERT_EQ(ab == 0, rule.Folded(a) == rule.Folded(b))
                << locale << ": " << a << " | " << b;
            ASSERT_EQ(rule.Equal(a, b), rule.Folded(a) == rule.Folded(b))
                << locale << ": " << a << " | " << b;
            int bc = rule.Compare(b, c), ac = rule.Compare(a, c);
            if (ab <= 0 && bc <= 0) {
                ASSERT_LE(ac, 0) << locale << ": " << a << " | " << b << " | " << c;
            }
            if (ab == 0 && bc == 0) {
                ASSERT_EQ(ac, 0) << locale << ": " << a << " | " << b << " | " << c;
            }
        }
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Sure equality is a shortcut for equality: where it says equal, the rule
// must agree; it may say nothing where the rule says equal.
TEST(Collation, SureEqualityNeverJoinsDifferentEntries) {
    struct Sure {
        const char* locale;
        std::string a, b;
        bool sure;
    };
    const Sure cases[] = {
        {"C", "ABC", "abc", true},
        {"C", "abc", "abd", false},
        {"zh_CN.UTF-8", "138号A", "138号a", true},
        {"zh_CN.UTF-8", "Ä", "ä", false},  // equal, but not by ASCII case
        // Entries are UTF-8 under every code page, so no byte of another
        // character is an ASCII letter there either.
        {"zh_CN.GBK", "中A", "中a", true},
        {"zh_CN.GBK", "Ab", "aB", true},
        // Escaped bytes 0xC1 and 0xE1 are no letters.
        {"zh_CN.GBK", "\xED\xB3\x81", "\xED\xB3\xA1", false},
    };
    for (const Sure& c : cases) {
        Collation rule = Rule(c.locale);
        EXPECT_EQ(c.sure, SurelyEqual(c.a, c.b))
            << c.locale << " '" << c.a << "' vs '" << c.b << "'";
        if (c.sure) EXPECT_TRUE(rule.Equal(c.a, c.b)) << c.locale << " '" << c.a << "'";
    }
    for (const char* locale : {"zh_CN.UTF-8", "zh_CN.GBK", "C"}) {
        Collation rule = Rule(locale);
        std::mt19937 rng(5);
        for (int i = 0; i < 3000; ++i) {
            std::string a = RandomEntry(rng), b = a;
            // Any byte flipped by 0x20 may or may not be a letter's case.
            for (char& ch : b)
                if (rng() % 3 == 0) ch = static_cast<char>(ch ^ 0x20);
            if (SurelyEqual(a, b))
                ASSERT_TRUE(rule.Equal(a, b)) << locale << ": " << a << " | " << b;
        }
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Keys made on many threads that each end soon after, as the steps shared
// between cores do: each thread's keys are right, and ending threads lose
// nothing (MinGW frees thread_local objects before their destructors run).
TEST(Collation, KeysOnManyShortLivedThreads) {
    Collation rule = Rule("zh_CN.UTF-8");
    // Long enough that the folded text is on the heap.
    std::vector<std::string> entries;
    for (int i = 0; i < 8; ++i)
        entries.push_back("张伟" + std::string(100 + 10 * i, 'A' + i) + "号" + std::to_string(i));
    std::vector<std::string> expected;
    for (const std::string& e : entries) expected.push_back(rule.MakeKey(e).bytes);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> got(entries.size());
        std::vector<std::thread> threads;
        for (size_t k = 0; k < entries.size(); ++k)
            threads.emplace_back([&, k] { got[k] = rule.MakeKey(entries[k]).bytes; });
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(expected, got) << "round " << round;
    }
}

}  // namespace
}  // namespace velmora
