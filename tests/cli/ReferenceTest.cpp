// velmora-cli itself against the reference model of the rule, on random lists
// mixing every kind of entry, encoding and line end: what the program writes
// must be what the model says, line by line.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/wait.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/reference/ReferenceRule.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using reference::FromCharset;
using reference::ReferenceRule;
using reference::ToCharset;
using reference::Utf16;
using reference::Utf8;

enum class Encoding { Utf8, Utf8Bom, Utf16LeBom, Gb18030 };

const char* NameOf(Encoding e) {
    switch (e) {
        case Encoding::Utf8:
            return "UTF-8";
        case Encoding::Utf8Bom:
            return "UTF-8 with BOM";
        case Encoding::Utf16LeBom:
            return "UTF-16LE with BOM";
        case Encoding::Gb18030:
            return "GB18030";
    }
    return "?";
}

// An entry as it reads, and as code points, which show marks and
// normal forms that a terminal hides.
std::string Shown(const std::string& utf8) {
    std::string out;
    std::u16string s = Utf16(utf8);
    for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
        UChar32 c;
        U16_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
        char hex[16];
        snprintf(hex, sizeof hex, "\\u{%X}", static_cast<unsigned>(c));
        out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : hex;
    }
    return "\"" + utf8 + "\" " + out;
}

enum Spelling { kUpper, kLower, kNfc, kNfd };

std::u16string Transformed(const std::u16string& s, Spelling how) {
    std::u16string out(s.size() * 4 + 16, u'\0');
    UChar* to = reinterpret_cast<UChar*>(out.data());
    const UChar* from = reinterpret_cast<const UChar*>(s.data());
    int32_t cap = static_cast<int32_t>(out.size()), len = static_cast<int32_t>(s.size()), n = 0;
    UErrorCode err = U_ZERO_ERROR;
    switch (how) {
        case kUpper:
            n = u_strToUpper(to, cap, from, len, "", &err);
            break;
        case kLower:
            n = u_strToLower(to, cap, from, len, "", &err);
            break;
        case kNfc:
            n = unorm2_normalize(unorm2_getNFCInstance(&err), from, len, to, cap, &err);
            break;
        case kNfd:
            n = unorm2_normalize(unorm2_getNFDInstance(&err), from, len, to, cap, &err);
            break;
    }
    EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    out.resize(U_SUCCESS(err) ? n : 0);
    return out;
}

// Random entries of every kind, and other spellings of them.
class EntryMaker {
  public:
    // `digitsWeight` makes digit strings that much more common than the
    // other kinds, as in lists of phone numbers; 0 leaves it to chance.
    EntryMaker(uint32_t seed, int digitsWeight) : rng_(seed) {
        // Each round leans on some kinds more than others.
        std::vector<int> weights;
        for (int i = 0; i < kKinds; ++i) weights.push_back(1 + Below(8));
        if (digitsWeight > 0) weights[0] = digitsWeight;
        kind_ = std::discrete_distribution<int>(weights.begin(), weights.end());
    }

    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool OneIn(size_t n) { return Below(n) == 0; }
    template <typename T>
    const T& Pick(const std::vector<T>& from) {
        return from[Below(from.size())];
    }

    std::string Fresh() {
        switch (kind_(rng_)) {
            case 0:
                return Digits(Below(26));
            case 1:
                return AsciiWord();
            case 2:
                return Han();
            case 3:
                return Latin();
            case 4:
                return GreekCyrillic();
            case 5:
                return Email();
            case 6:
                return DigitsAndMore();
            case 7:
                return CardOrIdNumber();
            default:
                return Pick<std::string>({"-", "'", "--", "'-'", "-0", "0-", "' '", " "});
        }
    }

    // Mostly the same entry under the rule, in another case or normal form;
    // sometimes one with a '-' or '\'' more, which only the tie-breaks order.
    std::string Respelt(const std::string& entry) {
        std::u16string s = Utf16(entry);
        if (OneIn(2)) s = Transformed(s, Pick<Spelling>({kUpper, kLower}));
        if (OneIn(2)) s = Transformed(s, Pick<Spelling>({kNfc, kNfd}));
        std::string out = Utf8(s);
        if (OneIn(6)) {
            size_t at = Below(out.size() + 1);
            while (at < out.size() && (static_cast<unsigned char>(out[at]) & 0xC0) == 0x80) ++at;
            out.insert(at, OneIn(2) ? "-" : "'");
        }
        return out;
    }

  private:
    static constexpr int kKinds = 9;
    std::mt19937 rng_;
    std::discrete_distribution<int> kind_;

    std::string Digits(size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i) s += static_cast<char>('0' + Below(10));
        if (length > 0 && OneIn(3)) s[0] = '0';
        return s;
    }

    std::string Letter() {
        char c = static_cast<char>('a' + Below(26));
        return std::string(1, OneIn(2) ? static_cast<char>(c - 'a' + 'A') : c);
    }

    std::string AsciiWord() {
        std::string s;
        for (size_t i = 0, n = 1 + Below(12); i < n; ++i) {
            s += OneIn(8) ? std::string(1, static_cast<char>('0' + Below(10))) : Letter();
            if (i + 1 < n && OneIn(6)) s += Pick<std::string>({"-", "'", " ", "-", "'"});
        }
        return s;
    }

    std::string Han() {
        static const std::vector<std::string> kHan = {
            "张", "三", "李", "四", "王",     "五",     "刘", "赵", "钱", "孙", "周", "吴", "郑",
            "陈", "𠮷", "䶮", "龘", "\u3400", "\u4E02", "豈", "更", "한", "국", "김", "·",  "〇"};
        std::string s;
        for (size_t i = 0, n = 1 + Below(4); i < n; ++i) s += Pick(kHan);
        return s;
    }

    std::string Latin() {
        static const std::vector<std::string> kMarks = {"\u0301", "\u0300", "\u0308", "\u0303",
                                                        "\u0327", "\u030A", "\u0323", "\u0307"};
        // Letters whose folding or decomposition is not the obvious one:
        // Kelvin, Angstrom and Ohm signs, micro sign, long s, a titlecase digraph.
        static const std::vector<std::string> kOdd = {
            "ß", "ẞ", "\u212A", "\u212B", "\u2126", "ǅ",      "ﬁ",      "µ",
            "ſ", "Æ", "ø",      "Ø",      "ŉ",      "\u00C5", "\u00E9", "\u00C9"};
        std::string s;
        for (size_t i = 0, n = 1 + Below(8); i < n; ++i) {
            if (OneIn(6)) {
                s += Pick(kOdd);
                continue;
            }
            s += Letter();
            // Marks of different classes in either order are canonically equal.
            for (size_t m = OneIn(3) ? 1 + Below(2) : 0; m > 0; --m) s += Pick(kMarks);
        }
        if (OneIn(2)) s = Utf8(Transformed(Utf16(s), kNfc));
        return s;
    }

    std::string GreekCyrillic() {
        static const std::vector<std::string> kLetters = {
            "Α", "α", "Β", "β", "Γ", "γ", "Δ", "δ", "Σ", "σ", "ς", "Ω", "ω",
            "Ά", "ά", "ΐ", "ΰ", "Ϊ", "ϊ", "ϐ", "ϑ", "ᾈ", "ᾀ", "ᾼ", "ᾳ", "ͅ",
            "И", "и", "Й", "й", "Ё", "ё", "Ж", "ж", "Я", "я", "Ї", "ї"};
        std::string s;
        for (size_t i = 0, n = 1 + Below(8); i < n; ++i) s += Pick(kLetters);
        return s;
    }

    std::string Email() {
        std::string local;
        for (size_t i = 0, n = 1 + Below(10); i < n; ++i)
            local += OneIn(4) ? Pick<std::string>({".", "_", "-", "'", "1", "9"}) : Letter();
        return local + "@" +
               Pick<std::string>({"example.com", "Mail.CN", "qq.com", "163.com", "Ex-ample.org"});
    }

    // Bank card, ID card and +86 numbers, 15 to 20 characters with shared
    // beginnings, the ID card's last one a digit, X or x.
    std::string CardOrIdNumber() {
        if (OneIn(4))
            return Pick<std::string>({"+86", "+", "+861"}) + Digits(Below(17)) +
                   Pick<std::string>({"", "", "a", " 1", "X"});
        if (OneIn(2)) return Pick<std::string>({"62", "6", "7"}) + Digits(13 + Below(6));
        return Pick<std::string>({"1101051949", "4403", "11010519491231"})
                   .substr(0, 4 + Below(11)) +
               Digits(3 + Below(6)) + Pick<std::string>({"", "0", "9", "X", "x"});
    }

    // Digits and then something else: where the digits-only shortcuts meet
    // the full rule.
    std::string DigitsAndMore() {
        std::string s = Digits(Below(12));
        for (size_t i = 0, n = 1 + Below(3); i < n; ++i) {
            s += Pick<std::string>({"-", "'", "a", "Z", " ", "１", "张", "é", "e\u0301", ".", "_",
                                    "#", "~", "ß", "@a.cn", "+", "0"});
            if (OneIn(2)) s += Digits(Below(6));
        }
        return s;
    }
};

// A file's bytes: the entries with random line ends, with or without one
// at the end.
std::string FileBytes(EntryMaker& maker, const std::vector<std::string>& entries,
                      Encoding encoding) {
    static const std::vector<std::string> kEnds = {"\r\n", "\r", "\n", std::string(1, '\0')};
    std::string text, previous;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        text += e;
        // A last empty entry needs its line end; otherwise it is no entry.
        if (i + 1 == entries.size() && !e.empty() && maker.OneIn(2)) break;
        std::string end = maker.Pick(kEnds);
        // CR, then an empty entry ended by LF, would read as one CR LF.
        if (e.empty() && previous == "\r" && end == "\n") end = "\r\n";
        text += end;
        previous = end;
    }
    switch (encoding) {
        case Encoding::Utf8:
            return text;
        case Encoding::Utf8Bom:
            return "\xEF\xBB\xBF" + text;
        case Encoding::Utf16LeBom: {
            std::string bytes = "\xFF\xFE";
            for (char16_t u : Utf16(text)) {
                bytes += static_cast<char>(u & 0xFF);
                bytes += static_cast<char>(u >> 8);
            }
            return bytes;
        }
        case Encoding::Gb18030:
            return ToCharset(text, "GB18030");
    }
    return text;
}

bool WellFormedUtf8(const std::string& bytes) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(nullptr, 0, &n, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    return err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(err);
}

// The output's lines, or a note of what is wrong with its form.
std::vector<std::string> OutputLines(const std::string& raw, Encoding encoding,
                                     std::string& problem) {
    std::string text = raw;
    if (encoding == Encoding::Gb18030) {
        // In the code page, or UTF-8 with its mark where that cannot carry
        // an entry.
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            return OutputLines(raw, Encoding::Utf8Bom, problem);
        bool ended;
        std::vector<std::string> lines = test::CrLfLines(FromCharset(text, "GB18030"), ended);
        if (!ended) problem = "the last line has no CR LF";
        return lines;
    }
    bool utf16 = encoding == Encoding::Utf16LeBom;
    std::string mark = utf16 ? "\xFF\xFE" : encoding == Encoding::Utf8Bom ? "\xEF\xBB\xBF" : "";
    if (text.compare(0, mark.size(), mark) != 0 ||
        (mark.empty() && text.compare(0, 3, "\xEF\xBB\xBF") == 0)) {
        problem = std::string("the output does not begin as ") + NameOf(encoding) + " should";
        return {};
    }
    text.erase(0, mark.size());
    if (utf16) {
        if (text.size() % 2 != 0) problem = "the output has an odd number of UTF-16 bytes";
        text = FromCharset(text, "UTF-16LE");
    }
    bool ended;
    std::vector<std::string> lines = test::CrLfLines(text, ended);
    if (!ended) problem = "the last line has no CR LF";
    return lines;
}

std::string CollationOf(const std::string& locale) {
    return locale.substr(0, locale.find_first_of(".@"));
}

class ReferenceTest : public testing::TestWithParam<const char*> {
  protected:
    test::TempDir dir_;

    void SetUp() override {
        locale_t have = newlocale(LC_ALL_MASK, GetParam(), nullptr);
        if (have == nullptr) GTEST_SKIP() << "no locale " << GetParam();
        freelocale(have);
    }

    // One round: random old, new and extra files of about `lines` lines in
    // all, run through velmora-cli and through the model.
    void Round(uint32_t seed, size_t lines, int digitsWeight = 0) {
        const std::string locale = GetParam();
        const bool chinese = locale.rfind("zh_CN", 0) == 0;
        test::ScopedLocale pinned(locale);
        EntryMaker maker(seed, digitsWeight);
        std::vector<std::string> old, fresh, extra;
        auto earlier = [&](const std::vector<std::string>& v) {
            return maker.Respelt(maker.Pick(v));
        };
        size_t oldCount = lines / 3 + maker.Below(lines / 3), newCount = (lines - oldCount) * 2 / 3;
        size_t extraCount = lines - oldCount - newCount;
        for (size_t i = 0; i < oldCount; ++i)
            old.push_back(!old.empty() && maker.OneIn(8) ? earlier(old) : maker.Fresh());
        // Else the empty entry, common among short digit strings, would
        // always be old.
        if (maker.OneIn(2)) std::erase(old, "");
        for (size_t i = 0; i < newCount; ++i)
            fresh.push_back(maker.OneIn(3)                      ? earlier(old)
                            : !fresh.empty() && maker.OneIn(10) ? earlier(fresh)
                                                                : maker.Fresh());
        for (size_t i = 0; i < extraCount; ++i)
            extra.push_back(maker.OneIn(4)   ? earlier(old)
                            : maker.OneIn(3) ? earlier(fresh)
                                             : maker.Fresh());

        // Old and extra files may also be in the locale's legacy code page;
        // the new one stays in an encoding whose output is easy to read back.
        std::vector<Encoding> any = {Encoding::Utf8, Encoding::Utf8Bom, Encoding::Utf16LeBom};
        Encoding newEncoding = maker.Pick(any);
        if (chinese) any.push_back(Encoding::Gb18030);
        Encoding oldEncoding = maker.Pick(any), extraEncoding = maker.Pick(any);
        // 张三 in GB18030, D5 C5 C8 FD, is no UTF-8: the file cannot pass for it.
        if (oldEncoding == Encoding::Gb18030)
            old.insert(old.begin() + maker.Below(old.size() + 1), "张三");
        if (extraEncoding == Encoding::Gb18030)
            extra.insert(extra.begin() + maker.Below(extra.size() + 1), "张三");

        SCOPED_TRACE(locale + ", seed " + std::to_string(seed) + ": old " + NameOf(oldEncoding) +
                     ", new " + NameOf(newEncoding) + ", extra " + NameOf(extraEncoding));
        for (auto [name, entries, encoding] :
             {std::tuple{"old.txt", &old, oldEncoding}, std::tuple{"new.txt", &fresh, newEncoding},
              std::tuple{"extra.txt", &extra, extraEncoding}}) {
            std::string bytes = FileBytes(maker, *entries, encoding);
            if (encoding == Encoding::Gb18030) {
                ASSERT_FALSE(WellFormedUtf8(bytes)) << name;
            }
            dir_.Write(name, bytes);
        }

        std::filesystem::remove(dir_.Path("out.txt"));
        std::filesystem::remove(dir_.Path("gone.txt"));
        const std::string cli = VELMORA_CLI;
        std::string command = "cd '" + dir_.Root().string() + "' && '" + cli +
                              "' -q -o out.txt --gone gone.txt old.txt new.txt -e extra.txt "
                              "2>stderr";
        int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
            << raw << ": " << test::ReadFile(dir_.Path("stderr"));

        std::vector<std::string> all = fresh;
        all.insert(all.end(), extra.begin(), extra.end());
        const ReferenceRule model(CollationOf(locale));
        // Added: new entries the old data lacks; gone: old ones the new data
        // lacks, each in the first spelling its own data gives.
        Compare("out.txt", model.Added(old, all), newEncoding);
        Compare("gone.txt", model.Added(all, old), oldEncoding);
    }

    void Compare(const char* name, const std::vector<std::string>& expected, Encoding encoding) {
        SCOPED_TRACE(name);
        std::string problem;
        std::vector<std::string> got =
            OutputLines(test::ReadFile(dir_.Path(name)), encoding, problem);
        ASSERT_EQ("", problem);
        for (size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
            std::string model = i < expected.size() ? Shown(expected[i]) : "(no line)";
            std::string program = i < got.size() ? Shown(got[i]) : "(no line)";
            ASSERT_EQ(model, program)
                << "line " << i + 1 << " of " << expected.size()
                << " expected; the line before: " << (i > 0 ? Shown(expected[i - 1]) : "(none)");
        }
    }
};

TEST_P(ReferenceTest, MixedListsOfEveryKind) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        Round(seed, 1000 + seed * 250);
        if (HasFatalFailure()) return;
    }
}

// Tens of thousands of entries, as real lists have: the program takes other
// paths for lists this long than for short ones.
TEST_P(ReferenceTest, LargeLists) {
    Round(1000, 50000);
    if (!HasFatalFailure()) Round(1001, 50000, 60);
}

INSTANTIATE_TEST_SUITE_P(Reference, ReferenceTest, testing::Values("zh_CN.UTF-8", "en_US.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return CollationOf(info.param);
                         });

}  // namespace
}  // namespace velmora
