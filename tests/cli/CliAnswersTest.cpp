// velmora-cli's three answers of one comparison (-o, --kept, --gone): they
// partition the data, each may come alone, and a stop writes what was found.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/CliFrontEnd.h"
#include "core/run/Run.h"
#include "tests/cli/CliAnswersFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/reference/ReferenceRule.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using reference::ReferenceRule;
using reference::Utf16;

// Entries from a small pool, so that the files share many, in other letter
// cases and normal forms.
class Pool {
  public:
    explicit Pool(uint32_t seed) : rng_(seed) {
        const std::vector<std::string> words = {
            "Alice", "bob",  "Ärger", "ÉCOLE",      "Straße", "Иван",   "ΣΊΣΥΦΟΣ",
            "张三",  "李四", "王五",  "a.b@qq.com", "Z-1",    "o'neil", "x y"};
        for (int i = 0; i < 60; ++i) {
            std::string digits = std::to_string(13800000000LL + Below(100));
            entries_.push_back(Below(4) == 0 ? digits.substr(0, 1 + Below(11)) : digits);
        }
        for (const std::string& w : words) entries_.push_back(w);
        for (int i = 0; i < 30; ++i)
            entries_.push_back(words[Below(words.size())] + std::to_string(Below(5)));
    }
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    // An entry of the pool, sometimes in another case or normal form.
    std::string Any() {
        std::string e = entries_[Below(entries_.size())];
        switch (Below(4)) {
            case 0:
                for (char& c : e)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                break;
            case 1:
                for (char& c : e)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                break;
            case 2:
                if (e == "Ärger") e = "A\u0308rger";  // the same under the rule, decomposed
                break;
        }
        return e;
    }
    std::vector<std::string> Some(size_t n) {
        std::vector<std::string> v;
        for (size_t i = 0; i < n; ++i) v.push_back(Any());
        return v;
    }

  private:
    std::mt19937 rng_;
    std::vector<std::string> entries_;
};

std::set<std::u16string> FoldedSet(const std::vector<std::string>& entries) {
    std::set<std::u16string> set;
    for (const std::string& e : entries) set.insert(ReferenceRule::Folded(Utf16(e)));
    return set;
}

// On random files, each distinct entry of the old and new data (the extra
// lines included) is in exactly one of the three answers, each answer is
// what the model says, and the counts agree.
TEST_F(CliAnswersTest, TheThreeAnswersPartitionTheData) {
    ReferenceRule rule("zh_CN");
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Pool pool(seed);
        std::vector<std::string> old = pool.Some(pool.Below(150)),
                                 fresh = pool.Some(pool.Below(150)),
                                 extra = pool.Some(pool.Below(20));
        dir_.Write("old.txt", Text(old));
        dir_.Write("new.txt", test::Join(fresh, "\n"));
        dir_.Write("extra.txt", test::Join(extra, "\n"));
        Json s = RunForSummary({"-o", "added.txt", "--kept", "kept.txt", "--gone", "gone.txt", "-e",
                                "extra.txt", "old.txt", "new.txt"});
        ASSERT_FALSE(s.IsNull());

        std::vector<std::string> all = fresh;
        all.insert(all.end(), extra.begin(), extra.end());
        // Added: in the new data only. Gone: the same with the roles turned.
        // Kept: the new entries that are not added ones, in the new spelling.
        std::vector<std::string> added = rule.Added(old, all), gone = rule.Added(all, old),
                                 kept = rule.Added(added, all);
        EXPECT_EQ(added, Output("added.txt"));
        EXPECT_EQ(kept, Output("kept.txt"));
        EXPECT_EQ(gone, Output("gone.txt"));

        std::set<std::u16string> a = FoldedSet(Output("added.txt")),
                                 k = FoldedSet(Output("kept.txt")),
                                 g = FoldedSet(Output("gone.txt")), every = FoldedSet(old);
        for (const std::u16string& f : FoldedSet(all)) every.insert(f);
        size_t found = a.size() + k.size() + g.size();
        for (const auto* part : {&a, &k, &g})
            for (const std::u16string& f : *part) every.erase(f);
        EXPECT_TRUE(every.empty()) << every.size() << " entries in no answer";
        EXPECT_EQ(FoldedSet(old).size() + FoldedSet(all).size() - k.size(), found)
            << "an entry in two answers";

        EXPECT_EQ(static_cast<int>(old.size()), s["old"].Int());
        EXPECT_EQ(static_cast<int>(FoldedSet(all).size()), s["new"].Int());
        EXPECT_EQ(static_cast<int>(added.size()), s["added"].Int());
        EXPECT_EQ(static_cast<int>(kept.size()), s["kept"].Int());
        EXPECT_EQ(static_cast<int>(gone.size()), s["gone"].Int());
    }
}

// Lists long enough that the old list's index answers windows of questions
// on several cores: each old entry found in any of them must stay out of gone,
// and of equal old entries the first spelling is the one gone.
TEST_F(CliAnswersTest, GoneFromListsAnsweredOnSeveralCores) {
    ReferenceRule rule("zh_CN");
    std::mt19937 rng(7);
    auto below = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    auto entry = [&] {
        uint32_t k = below(40000);
        switch (k % 4) {
            case 0:
                return std::to_string(13000000000LL + k);
            case 1:
                return "User" + std::to_string(k) + "@Mail.com";
            case 2:
                return std::string(below(2) ? "客户" : "KeHu") + std::to_string(k);
            default:
                return std::to_string(k);
        }
    };
    auto spelled = [&](std::string e) {
        if (below(3) == 0)
            for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return e;
    };
    std::vector<std::string> old, fresh;
    for (int i = 0; i < 30000; ++i) old.push_back(spelled(entry()));
    for (int i = 0; i < 30000; ++i) fresh.push_back(spelled(entry()));
    dir_.Write("old.txt", Text(old));
    dir_.Write("new.txt", Text(fresh));
    Json s = RunForSummary({"-o", "added.txt", "--gone", "gone.txt", "old.txt", "new.txt"});
    ASSERT_FALSE(s.IsNull());
    std::vector<std::string> added = rule.Added(old, fresh), gone = rule.Added(fresh, old);
    EXPECT_EQ(added, Output("added.txt"));
    EXPECT_EQ(gone, Output("gone.txt"));
    EXPECT_EQ(static_cast<int>(gone.size()), s["gone"].Int());
    EXPECT_EQ(static_cast<int>(FoldedSet(fresh).size() - added.size()), s["kept"].Int());
}

// Any answer alone; the others are not written.
TEST_F(CliAnswersTest, EachAnswerAlone) {
    dir_.Write("old.txt", "1\r\n2\r\nB\r\n");
    dir_.Write("new.txt", "3\r\nb\r\n2\r\n");
    struct Case {
        const char* option;
        std::string expected;
    } cases[] = {{"-o", "3\r\n"}, {"--kept", "2\r\nb\r\n"}, {"--gone", "1\r\n"}};
    for (const Case& c : cases) {
        std::filesystem::remove(dir_.Path("answer.txt"));
        Result r = Run({"-q", c.option, "answer.txt", "old.txt", "new.txt"});
        EXPECT_EQ(0, r.status) << c.option << ": " << r.err;
        EXPECT_EQ(c.expected, test::ReadFile(dir_.Path("answer.txt"))) << c.option;
        EXPECT_EQ(3, dir_.Entries()) << c.option << ": another file was written";
    }
}

// Outputs naming one file by other names are refused as the same name is,
// whatever would write them; a device may take several.
TEST_F(CliAnswersTest, OutputsNamingOneFile) {
    dir_.Write("old.txt", "1\r\n2\r\n");
    dir_.Write("new.txt", "2\r\n3\r\n");
    dir_.Write("a.txt", "previous\r\n");
    std::filesystem::create_hard_link(dir_.Path("a.txt"), dir_.Path("hard.txt"));
    std::filesystem::create_symlink("a.txt", dir_.Path("soft.txt"));
    std::filesystem::create_directory(dir_.Path("sub"));
    for (const char* other : {"hard.txt", "soft.txt", "sub/../a.txt"}) {
        Result r = Run({"-o", "a.txt", "--kept", other, "old.txt", "new.txt"});
        EXPECT_EQ(2, r.status) << other;
        EXPECT_NE(std::string::npos, r.err.find("names the same file as --output"))
            << other << ": " << r.err;
    }
    // Not yet there, by two spellings.
    Result fresh = Run({"--kept", "new-answer.txt", "--gone", "sub/../new-answer.txt", "old.txt"});
    EXPECT_EQ(2, fresh.status) << fresh.err;
    EXPECT_EQ("previous\r\n", test::ReadFile(dir_.Path("a.txt")));
    Result devices = Run({"-q", "-o", "/dev/null", "--kept", "/dev/null", "--gone", "gone.txt",
                          "old.txt", "new.txt"});
    EXPECT_EQ(0, devices.status) << devices.err;
    EXPECT_EQ("1\r\n", test::ReadFile(dir_.Path("gone.txt")));
}

// The answers are written at once: one that cannot be written is said and
// fails the run, and leaves the others written and no temporary anywhere.
TEST_F(CliAnswersTest, AnAnswerThatCannotBeWrittenLeavesTheOthers) {
    dir_.Write("old.txt", "1\r\n2\r\n");
    dir_.Write("new.txt", "2\r\n3\r\n");
    int entries = dir_.Entries();
    Result r = Run({"-q", "-o", "out.txt", "--kept", "kept.txt", "--gone", "missing/gone.txt",
                    "old.txt", "new.txt"});
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("missing/gone.txt")) << r.err;
    EXPECT_EQ("3\r\n", test::ReadFile(dir_.Path("out.txt")));
    EXPECT_EQ("2\r\n", test::ReadFile(dir_.Path("kept.txt")));
    EXPECT_EQ(entries + 2, dir_.Entries()) << "a temporary file was left";
}

// A Ctrl-C writes what was found for each answer: the new entries compared
// so far, split between added and kept; no gone entry yet, since those are
// sought once every new entry is compared.
TEST_F(CliAnswersTest, AStopWritesWhatWasFoundForEach) {
    dir_.Write("gone.txt", "previous\r\n");
    Json s = RunStoppedAfter(101, {"-o", "added.txt", "--kept", "kept.txt", "--gone", "gone.txt"});
    ASSERT_FALSE(s.IsNull());
    EXPECT_TRUE(s["stopped"].boolean);
    std::vector<std::string> added, kept;
    for (int i = 0; i < 101; ++i)
        (i % 2 ? added : kept).push_back(std::to_string(13000000000LL + i));
    EXPECT_EQ(added, Output("added.txt"));
    EXPECT_EQ(kept, Output("kept.txt"));
    EXPECT_EQ("", test::ReadFile(dir_.Path("gone.txt")));
    EXPECT_EQ(50, s["added"].Int());
    EXPECT_EQ(51, s["kept"].Int());
    EXPECT_EQ(0, s["gone"].Int());
}

// A Ctrl-C after the last new entry is compared leaves every answer whole:
// the gone entries are known by then.
TEST_F(CliAnswersTest, AStopAfterTheLastComparisonKeepsTheGoneAnswer) {
    Json s = RunStoppedAfter(1000, {"-o", "added.txt", "--gone", "gone.txt"});
    ASSERT_FALSE(s.IsNull());
    EXPECT_TRUE(s["stopped"].boolean);
    std::vector<std::string> gone;
    for (int i = 500; i < 4000; ++i) gone.push_back(std::to_string(13000000000LL + 2 * i));
    EXPECT_EQ(gone, Output("gone.txt"));
    EXPECT_EQ(3500, s["gone"].Int());
    EXPECT_EQ(500, s["added"].Int());
}

}  // namespace
}  // namespace velmora
