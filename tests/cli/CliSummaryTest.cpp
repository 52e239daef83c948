// velmora-cli's summary for scripts, what it says of files read with bytes
// kept or line by line, and its cleaning of numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliFrontEnd.h"
#include "tests/cli/CliAnswersFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/JsonReader.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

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

}  // namespace
}  // namespace velmora
