// The run through the disk on every platform: under a budget of a kilobyte
// the partitions are as many as the files the process may hold open allow,
// each made, read back and gone again, and the answers are the set
// differences of the inputs' numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "core/run/DiskRun.h"
#include "core/run/Run.h"
#include "core/text/ScratchFile.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

// Eleven-digit numbers, whose order by the rule is their bytes' order.
std::string NumberOf(uint64_t v) { return std::to_string(13000000000 + v % 1000000000); }

TEST(ThroughDiskTest, AnswersAreTheSetDifferences) {
    for (bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "cleaned" : "as read");
        test::TempDir dir;
        std::filesystem::create_directory(dir.Root() / "tmp");
        std::set<std::string> oldSet, newSet;
        std::string oldText, newText;
        uint64_t x = 12345;
        for (int i = 0; i < 6000; ++i) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            std::string n = NumberOf((x >> 20) % 9000);
            if (i % 2 == 0) {
                oldSet.insert(n);
                oldText += n + "\r\n";
            } else {
                // A mainland number with its country code before it is
                // that number once cleaned, else an entry of its own.
                bool dressed = i % 3 == 0;
                newSet.insert(dressed && !clean ? "86" + n : n);
                newText += (dressed ? "86" + n : n) + "\n";
            }
        }
        RunRequest request;
        request.oldPath = dir.Write("old.txt", oldText);
        request.newPath = dir.Write("new.txt", newText);
        request.added = OutputTarget{dir.Path("added.txt")};
        request.gone = OutputTarget{dir.Path("gone.txt")};
        request.clean = clean;
        request.memoryBudget = 1024;
        request.temporaryFolder = dir.Path("tmp");
        ASSERT_TRUE(GoesThroughDisk(request));
        RunReport report;
        ReadProgress progress;
        CompareThroughDisk(request, SettingsFor(request), report, progress);

        std::string added, gone;
        for (const std::string& n : newSet)
            if (!oldSet.count(n)) added += n + "\r\n";
        for (const std::string& n : oldSet)
            if (!newSet.count(n)) gone += n + "\r\n";
        // Thousands of lines: only whether they differ is shown.
        EXPECT_TRUE(added == test::ReadFile(dir.Path("added.txt")));
        EXPECT_TRUE(gone == test::ReadFile(dir.Path("gone.txt")));
        EXPECT_EQ(static_cast<int>(newSet.size()), report.newCount);
        EXPECT_GT(report.partitions.value_or(0), 300);
        EXPECT_TRUE(std::filesystem::is_empty(dir.Root() / "tmp"));
    }
}

// A temporary folder that fills, at once or after a short write, is a clear
// error that names it; the outputs stay as they were and no file is left.
TEST(ThroughDiskTest, AFullFolderLeavesTheOutputsAsTheyWere) {
    static int writes;
    struct Way {
        const char* what;
        std::ptrdiff_t (*write)(int, const void*, size_t);
    } ways[] = {
        {"full at once", [](int, const void*, size_t) -> std::ptrdiff_t { return 0; }},
        {"full after a short write",
         [](int fd, const void* bytes, size_t n) -> std::ptrdiff_t {
             if (++writes > 2) return 0;
             return RealSysCalls().write(fd, bytes, writes == 2 ? n / 2 : n);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        test::TempDir dir;
        std::filesystem::create_directory(dir.Root() / "tmp");
        std::string oldText, newText;
        for (int i = 0; i < 4000; ++i) (i % 2 == 0 ? oldText : newText) += NumberOf(i * 7) + "\n";
        RunRequest request;
        request.oldPath = dir.Write("old.txt", oldText);
        request.newPath = dir.Write("new.txt", newText);
        request.added = OutputTarget{dir.Write("added.txt", "as it was\r\n")};
        request.memoryBudget = 1024;
        request.temporaryFolder = dir.Path("tmp");
        RunReport report;
        ReadProgress progress;
        writes = 0;
        {
            test::ScopedSysCalls sys;
            sys->write = way.write;
            try {
                CompareThroughDisk(request, SettingsFor(request), report, progress);
                ADD_FAILURE() << "no error";
            } catch (const ETempFull& e) {
                EXPECT_NE(std::string::npos,
                          std::string(e.what()).find("temporary files in " + dir.Path("tmp")));
            }
        }
        EXPECT_EQ("as it was\r\n", test::ReadFile(dir.Path("added.txt")));
        EXPECT_TRUE(std::filesystem::is_empty(dir.Root() / "tmp"));
    }
}

}  // namespace
}  // namespace velmora
