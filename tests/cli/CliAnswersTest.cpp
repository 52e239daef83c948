// velmora-cli's three answers of one comparison (-o, --kept, --gone), its
// cleaning of numbers, its summary for scripts and its outputs in parts.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "cli/CliFrontEnd.h"
#include "cli/Parts.h"
#include "core/run/Run.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/JsonReader.h"
#include "tests/reference/ReferenceRule.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using reference::ReferenceRule;
using reference::Utf16;
using test::Json;

using Result = test::CliResult;

// The lines of an output in UTF-8, each ended by CR LF.
std::vector<std::string> Lines(const std::string& bytes) {
    bool ended;
    std::vector<std::string> lines = test::CrLfLines(bytes, ended);
    if (!ended) ADD_FAILURE() << "a line without its CR LF";
    return lines;
}

std::string Text(const std::vector<std::string>& lines) { return test::Join(lines, "\r\n"); }

// Stops the run after the entry given, as Ctrl-C does.
int32_t stopAfter = 0;
void InterruptAfter(int32_t compared) {
    if (compared == stopAfter) raise(SIGINT);
}

class CliAnswersTest : public testing::Test {
  protected:
    test::TempDir dir_;
    test::ScopedLocale locale_{"zh_CN.UTF-8"};

    // velmora-cli in this process, in the scratch folder.
    Result Run(std::vector<std::string> args) {
        return test::RunCliIn(dir_.Root(), std::move(args));
    }

    // The same with --summary=json; gives the object, which must be all of
    // standard error.
    Json RunForSummary(std::vector<std::string> args, int status = 0) {
        args.insert(args.begin(), "--summary=json");
        Result r = Run(args);
        EXPECT_EQ(status, r.status) << r.err;
        try {
            return Json::Parse(r.err);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << ": " << r.err;
            return {};
        }
    }

    std::vector<std::string> Output(const std::string& name) {
        return Lines(test::ReadFile(dir_.Path(name)));
    }

    // The old file of 4000 even numbers from 13000000000 on, the new one of
    // the first 1000 numbers, and a run of `args` on them that Ctrl-C stops
    // after the `compared`-th new entry.
    Json RunStoppedAfter(int32_t compared, std::vector<std::string> args) {
        std::string old, fresh;
        for (int i = 0; i < 4000; ++i) old += std::to_string(13000000000LL + 2 * i) + "\r\n";
        for (int i = 0; i < 1000; ++i) fresh += std::to_string(13000000000LL + i) + "\r\n";
        dir_.Write("old.txt", old);
        dir_.Write("new.txt", fresh);
        stopAfter = compared;
        EntryCompared = InterruptAfter;
        args.insert(args.end(), {"old.txt", "new.txt"});
        Json s = RunForSummary(std::move(args), 130);
        EntryCompared = nullptr;
        return s;
    }
};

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

// Every field of the object, for inputs in three encodings.
TEST_F(CliAnswersTest, TheSummaryForScripts) {
    dir_.Write("old.txt", "\xD5\xC5\xC8\xFD\r\n\xC0\xEE\xCB\xC4\r\n13800138000\r\n");  // GBK
    // 张三 王五 in UTF-16LE with its mark.
    dir_.Write("new.txt",
               std::string("\xFF\xFE\x20\x5F\x09\x4E\r\0\n\0\x8B\x73\x94\x4E\r\0\n\0", 18));
    dir_.Write("extra.txt", "13900000000\n");
    Json s = RunForSummary({"-o", "added.txt", "--gone", "gone.txt", "-e", "extra.txt", "old.txt",
                            "new.txt", "--split", "1"});
    ASSERT_FALSE(s.IsNull());
    EXPECT_EQ(3, s["old"].Int());
    EXPECT_EQ(3, s["new"].Int());
    EXPECT_EQ(2, s["added"].Int());
    EXPECT_EQ(1, s["kept"].Int());
    EXPECT_EQ(2, s["gone"].Int());
    EXPECT_TRUE(s["cleaned"].IsNull());
    EXPECT_TRUE(s["merged"].IsNull());
    EXPECT_EQ("GB18030", s["inputs"]["old"].text);
    EXPECT_EQ("UTF-16LE with BOM", s["inputs"]["new"].text);
    EXPECT_EQ("UTF-8", s["inputs"]["extra"].text);
    const Json& added = s["outputs"]["added"];
    ASSERT_EQ(2u, added["files"].items.size());
    EXPECT_EQ("added-0001.txt", added["files"].items[0].text);
    EXPECT_EQ("added-0002.txt", added["files"].items[1].text);
    EXPECT_EQ("UTF-16LE with BOM", added["encoding"].text);
    EXPECT_TRUE(s["outputs"]["kept"].IsNull());
    // The gone entries in the old file's encoding, as Windows writes it:
    // code page 936, not GB18030's four-byte forms.
    EXPECT_EQ("windows-936", s["outputs"]["gone"]["encoding"].text);
    EXPECT_EQ("13800138000\r\n", test::ReadFile(dir_.Path("gone-0001.txt")));
    EXPECT_EQ("\xC0\xEE\xCB\xC4\r\n", test::ReadFile(dir_.Path("gone-0002.txt")));
    EXPECT_TRUE(s["warnings"].items.empty());
    EXPECT_FALSE(s["stopped"].boolean);
    EXPECT_EQ(Json::Kind::Number, s["seconds"].kind);
    EXPECT_GE(s["seconds"].number, 0);

    // A missing input is a warning inside the object, even under -q, and
    // has no encoding; a path that is not UTF-8 stays valid JSON.
    s = RunForSummary({"-q", "--kept", "kept.txt", "old.txt", "no\xFF.txt"});
    ASSERT_FALSE(s.IsNull());
    ASSERT_EQ(1u, s["warnings"].items.size());
    EXPECT_EQ("NEW names no file: no\uFFFD.txt; that list is empty", s["warnings"].items[0].text);
    EXPECT_TRUE(s["inputs"]["new"].IsNull());
    EXPECT_TRUE(s["inputs"]["extra"].IsNull());
    EXPECT_TRUE(s["outputs"]["added"].IsNull());
    EXPECT_EQ("kept.txt", s["outputs"]["kept"]["files"].items.at(0).text);
    EXPECT_EQ(0, s["kept"].Int());
    EXPECT_TRUE(s["gone"].IsNull());
}

// With --clean the dresses of one number are one entry, counted as cleaned
// and merged; without it, results are those of a run that never cleans.
// A file with bytes its encoding does not decode, or read line by line,
// says so on standard error and in the summary.
TEST_F(CliAnswersTest, FilesReadWithBytesKeptOrLineByLineSaySo) {
    dir_.Write("old.txt", "张三\r\n");
    dir_.Write("new.txt", "张三\r\n李四\r\n\xFF\xFE\r\n");
    Json s = RunForSummary({"-o", "added.txt", "old.txt", "new.txt"});
    EXPECT_EQ("UTF-8", s["inputs"]["new"].text);
    EXPECT_EQ(0, s["linesKeptAsBytes"]["old"].Int());
    EXPECT_EQ(1, s["linesKeptAsBytes"]["new"].Int());
    EXPECT_TRUE(s["linesKeptAsBytes"]["extra"].IsNull());
    ASSERT_EQ(1u, s["warnings"].items.size());
    EXPECT_EQ("new.txt: 1 line is not valid UTF-8; its bytes are kept as they are",
              s["warnings"].items[0].text);
    EXPECT_EQ("李四\r\n\xFF\xFE\r\n", test::ReadFile(dir_.Path("added.txt")));

    // 王五 and 赵六 in GBK after two UTF-8 names.
    dir_.Write("new.txt", "张三\r\n李四\r\n\xCD\xF5\xCE\xE5\r\n\xD5\xD4\xC1\xF9\r\n");
    s = RunForSummary({"-o", "added.txt", "old.txt", "new.txt"});
    EXPECT_EQ("UTF-8 and GB18030, line by line", s["inputs"]["new"].text);
    EXPECT_EQ(0, s["linesKeptAsBytes"]["new"].Int());
    EXPECT_EQ(3, s["added"].Int());
    Result r = Run({"-o", "added.txt", "old.txt", "new.txt"});
    EXPECT_NE(std::string::npos,
              r.err.find("velmora-cli: warning: new.txt: read line by line, each line as UTF-8 "
                         "or as GB18030\n"))
        << r.err;
}

TEST_F(CliAnswersTest, CleaningMergesTheDressesOfANumber) {
    struct Case {
        const char* name;
        std::vector<std::string> old, fresh;
        bool clean;
        std::vector<std::string> added, kept;
        int cleaned, merged, newCount;
    } cases[] = {
        {"one number in four dresses",
         {},
         {"+86 138-0013-8000", "138 0013 8000", "１３８００１３８０００", "13800138000"},
         true,
         {"13800138000"},
         {},
         3,
         3,
         1},
        {"the same, not cleaned",
         {},
         {"+86 138-0013-8000", "138 0013 8000", "１３８００１３８０００", "13800138000"},
         false,
         {"+86 138-0013-8000", "138 0013 8000", "13800138000", "１３８００１３８０００"},
         {},
         0,
         0,
         4},
        {"an old number with invisible marks",
         {"\u202D138 0013 8000\u202C", "\uFEFF139\u200B0000\u200B0000"},
         {"13800138000", "8613900000000", "张三"},
         true,
         {"张三"},
         {"13800138000", "13900000000"},
         3,
         0,
         3},
        {"names, e-mails and short numbers stay",
         {"10086"},
         {"Zhang San", "zhang.san@example.com", "10086", "+1 415 555 0100", "+14155550100"},
         true,
         {"+14155550100", "Zhang San", "zhang.san@example.com"},
         {"10086"},
         1,
         1,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.Write("old.txt", test::Join(c.old, "\r\n"));
        dir_.Write("new.txt", test::Join(c.fresh, "\r\n"));
        std::vector<std::string> args = {"-o",       "added.txt", "--kept",
                                         "kept.txt", "old.txt",   "new.txt"};
        if (c.clean) args.push_back("--clean");
        Json s = RunForSummary(args);
        ASSERT_FALSE(s.IsNull());
        EXPECT_EQ(c.added, Output("added.txt"));
        EXPECT_EQ(c.kept, Output("kept.txt"));
        EXPECT_EQ(c.newCount, s["new"].Int());
        if (c.clean) {
            EXPECT_EQ(c.cleaned, s["cleaned"].Int());
            EXPECT_EQ(c.merged, s["merged"].Int());
        } else {
            EXPECT_TRUE(s["cleaned"].IsNull());
        }
    }
}

TEST(PartNameTest, BeforeTheLastExtension) {
    struct Case {
        const char* path;
        int number;
        const char* part;
    } cases[] = {
        {"out.txt", 1, "out-0001.txt"},
        {"out.txt", 12, "out-0012.txt"},
        {"out.txt", 12345, "out-12345.txt"},
        {"out", 2, "out-0002"},
        {"out.tar.gz", 3, "out.tar-0003.gz"},
        {"dir.d/out", 1, "dir.d/out-0001"},
        {"dir.d\\out", 1, "dir.d\\out-0001"},
        {"dir/.list", 1, "dir/.list-0001"},
        {"/abs/号码.csv", 9, "/abs/号码-0009.csv"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.part, cli::PartName(c.path, c.number)) << c.path;
}

// The parts written so far, as the folder shows them at a moment.
std::string splitFolder;
std::vector<std::string> incompleteSeen;
std::ptrdiff_t (*realWrite)(int, const void*, size_t) = nullptr;
std::ptrdiff_t WatchedWrite(int fd, const void* bytes, size_t n) {
    for (const auto& f : std::filesystem::directory_iterator(splitFolder)) {
        std::string name = f.path().filename().string();
        if (name.rfind("out-", 0) != 0) continue;
        std::string text = test::ReadFile(f.path().string());
        // Each part is three whole lines of 13 bytes, the last one two.
        if (text.size() != 3 * 13 && !(name == "out-0004.txt" && text.size() == 2 * 13))
            incompleteSeen.push_back(name + ": " + std::to_string(text.size()) + " bytes");
    }
    return realWrite(fd, bytes, n < 7 ? n : 7);  // a few bytes at a time
}

// Parts of at most N lines, in order, that together are the whole output;
// none is seen under its name before it is complete.
TEST_F(CliAnswersTest, SplitIntoCompleteParts) {
    std::string fresh;
    for (int i = 0; i < 11; ++i) fresh += std::to_string(13800000000LL + i) + "\r\n";
    dir_.Write("old.txt", "");
    dir_.Write("new.txt", fresh);
    ASSERT_EQ(0, Run({"-q", "-o", "whole.txt", "old.txt", "new.txt"}).status);
    {
        test::ScopedSysCalls sys;
        splitFolder = dir_.Root().string();
        incompleteSeen.clear();
        realWrite = sys->write;
        sys->write = WatchedWrite;
        Result r = Run({"-q", "--split", "3", "-o", "out.txt", "old.txt", "new.txt"});
        EXPECT_EQ(0, r.status) << r.err;
    }
    EXPECT_EQ(std::vector<std::string>{}, incompleteSeen);
    std::string joined;
    for (int k = 1; k <= 4; ++k) {
        std::string part = test::ReadFile(dir_.Path(cli::PartName("out.txt", k)));
        EXPECT_EQ(k < 4 ? 3u : 2u, Lines(part).size()) << "part " << k;
        joined += part;
    }
    EXPECT_EQ(test::ReadFile(dir_.Path("whole.txt")), joined);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("out.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("out-0005.txt")));

    // Nothing found is one empty part.
    ASSERT_EQ(0, Run({"-q", "--split", "3", "-o", "none.txt", "new.txt", "new.txt"}).status);
    EXPECT_EQ("", test::ReadFile(dir_.Path("none-0001.txt")));
}

TEST_F(CliAnswersTest, UsageOfTheNewOptions) {
    dir_.Write("old.txt", "1\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string errContains;
    } cases[] = {
        {{"old.txt"}, "One of --output, --kept or --gone"},
        {{"--kept", "", "old.txt"}, "--kept"},
        {{"--gone", "", "old.txt"}, "--gone"},
        {{"-o", "a.txt", "--kept", "a.txt", "old.txt"}, "names the same file as --output"},
        {{"--kept", "-", "--gone", "-", "old.txt"}, "names the same file as --kept"},
        {{"-o", "a.txt", "--gone", "./a.txt", "old.txt"}, "names the same file as --output"},
        {{"--kept", "old.txt", "--gone", "./old.txt", "old.txt"}, "names the same file as --kept"},
        {{"-o", "-", "--split", "2", "old.txt"}, "standard output cannot be split"},
        {{"-o", "a.txt", "--split", "0", "old.txt"}, "--split"},
        {{"-o", "a.txt", "--split", "x", "old.txt"}, "--split"},
        {{"-o", "a.txt", "--summary=xml", "old.txt"}, "--summary"},
    };
    for (const Case& c : cases) {
        std::string name = testing::PrintToString(c.args);
        Result r = Run(c.args);
        EXPECT_EQ(2, r.status) << name << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.errContains)) << name << ": " << r.err;
    }
}

}  // namespace
}  // namespace velmora
