// velmora-cli's outputs in parts of at most N lines, and the usage of its
// options for the answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/run/Answers.h"
#include "tests/cli/CliAnswersFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

// Follows a split output from the name of a part to the bytes on disk, then turns to arguments
// that are refused. The middle test puts WatchedWrite in place of the write call; on each call it
// looks through the folder, notes any part of the wrong size in incompleteSeen and passes the
// bytes on through realWrite. The hook is a plain function, so what it needs sits in globals that
// must be set before the run starts. Afterwards the parts are joined and compared with an unsplit
// run on the same input.
TEST(PartNameTest, BeforeTheLastExtension) {
    // The number is padded to four digits but never cut, so 12345 keeps all five. A dot in a
    // folder's name or at the start of the file's name begins no extension: "dir.d/out" and
    // "dir/.list" get the number at their end.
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
    for (const Case& c : cases) EXPECT_EQ(c.part, PartName(c.path, c.number)) << c.path;
}

// The parts written so far, as the folder shows them at a moment.
std::string splitFolder;
std::vector<std::string> incompleteSeen;
// Null until the test saves the real call here, so WatchedWrite must not run before that.
std::ptrdiff_t (*realWrite)(int, const void*, size_t) = nullptr;
// The look comes before the write, so each call sees what the earlier ones left.
std::ptrdiff_t WatchedWrite(int fd, const void* bytes, size_t n) {
    for (const auto& f : std::filesystem::directory_iterator(splitFolder)) {
        std::string name = f.path().filename().string();
        if (name.rfind("out-", 0) != 0) continue;
        std::string text = test::ReadFile(f.path().string());
        // Each part is three whole lines of 13 bytes, the last one two.
        if (text.size() != 3 * 13 && !(name == "out-0004.txt" && text.size() == 2 * 13))
            incompleteSeen.push_back(name + ": " + std::to_string(text.size()) + " bytes");
    }
    // A short count makes the caller come back for the rest: 39 bytes need at least six calls, so
    // the folder is also seen while a part is half written.
    return realWrite(fd, bytes, n < 7 ? n : 7);  // a few bytes at a time
}

// Parts of at most N lines, in order, that together are the whole output;
// none is seen under its name before it is complete.
TEST_F(CliAnswersTest, SplitIntoCompleteParts) {
    // Eleven lines in threes give 3, 3, 3 and 2: four parts, the last one short.
    std::string fresh;
    for (int i = 0; i < 11; ++i) fresh += std::to_string(13800000000LL + i) + "\r\n";
    dir_.Write("old.txt", "");
    dir_.Write("new.txt", fresh);
    ASSERT_EQ(0, Run({"-q", "-o", "whole.txt", "old.txt", "new.txt"}).status);
    {
        test::ScopedSysCalls sys;
        splitFolder = dir_.Root().string();
        incompleteSeen.clear();
        // Saved before the hook goes in; the other way round, WatchedWrite would call itself
        // without end.
        realWrite = sys->write;
        sys->write = WatchedWrite;
        Result r = Run({"-q", "--split", "3", "-o", "out.txt", "old.txt", "new.txt"});
        EXPECT_EQ(0, r.status) << r.err;
    }
    EXPECT_EQ(std::vector<std::string>{}, incompleteSeen);
    std::string joined;
    for (int k = 1; k <= 4; ++k) {
        std::string part = test::ReadFile(dir_.Path(PartName("out.txt", k)));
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
    // Two answers may not share a target, however it is spelled: "./a.txt" matches "a.txt", and
    // "-" given twice clashes as well.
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
