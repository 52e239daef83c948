// A run from its files to its answers, and the runs that find nothing to do
// or cannot read or write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>

#include "core/base/Errors.h"
#include "core/run/Run.h"
#include "tests/core/posix/RunFixture.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

// Drives whole runs through a recording front end and checks what they leave behind. A test writes
// its input, sets up the front end, starts a run and pumps the posted completion; only then are
// the panels, the output file and the global lists ready to check. The lists last from run to run
// within a test, so a second run can build on the first, and the fixture creates them anew for the
// next test.
TEST_F(RunTest, FindsTheNewEntries) {
    fe_.oldPath = dir_.Write("old.txt", "139\r\n137\r\nabc\r\n137\r\n");
    fe_.newPath = dir_.Write("new.txt", "140\r\n137\nABC\r\n138\r\n140\r\n");
    fe_.memo = {"100", "138", "Xy"};
    Run();
    EXPECT_EQ("100\r\n138\r\n140\r\nXy\r\n", Output());
    // The old list counts its duplicates: 137 is there twice.
    EXPECT_EQ("4", fe_.panels[1]);
    // Five entries from the file and three from the memo make eight; 140 and 138 each come twice,
    // which leaves 6. Of these, 137 and ABC (equal to abc) are old, so 4 are new.
    EXPECT_EQ("6", fe_.panels[3]);
    EXPECT_EQ("4", fe_.panels[5]);
    EXPECT_EQ(6, fe_.progressMax);
    // The front end starts with -1 here and "unset" in the counter, so these values show that the
    // completion reset both.
    EXPECT_EQ(0, fe_.progressPosition);
    EXPECT_EQ("", fe_.counter);
    EXPECT_FALSE(fe_.timer);
    EXPECT_TRUE(fe_.errors.empty());
    EXPECT_EQ(6, ProcessIndex.load());
}

// Case folded and sorted by bytes: the rule's equality for letters and
// digits alone, as a set.
Lines FoldedSet(const Lines& entries) {
    std::set<std::string> folded;
    for (std::string e : entries) {
        // tolower is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the unsigned parameter.
        std::transform(e.begin(), e.end(), e.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        folded.insert(e);
    }
    return {folded.begin(), folded.end()};
}

// Whether the answers take the lists' room or copy out of them, they are the
// same: the larger of added and kept, or the other, in the new list's room,
// and gone in the old list's. A model of sets checks both.
TEST_F(RunTest, TheAnswersAreTheSameWhetherOrNotTheListsOutliveTheRun) {
    std::mt19937 rng(17);
    // Every third entry is an id whose letters get a random case, so two calls with the same i may
    // differ in spelling yet count as equal; the others are plain numbers.
    auto entry = [&](int i) {
        if (i % 3 != 0) return std::to_string(13800000000LL + i);
        std::string s = "id" + std::to_string(i);
        for (char& c : s)
            if (rng() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // A new list mostly old (kept the larger answer), then mostly new.
    for (int sharedPercent : {80, 20}) {
        Lines oldLines, newLines;
        for (int i = 0; i < 3000; ++i) {
            if (static_cast<int>(rng() % 100) < sharedPercent) oldLines.push_back(entry(i));
            newLines.push_back(entry(i));
            if (rng() % 10 == 0) newLines.push_back(entry(i));  // again, another spelling
        }
        // These 1000 are in the old list alone, so gone holds exactly them, whatever the shared
        // percentage.
        for (int i = 3000; i < 4000; ++i) oldLines.push_back(entry(i));
        std::shuffle(newLines.begin(), newLines.end(), rng);
        std::shuffle(oldLines.begin(), oldLines.end(), rng);
        const std::string oldText = test::Join(oldLines, "\r\n"),
                          newText = test::Join(newLines, "\r\n");

        std::set<std::string> oldSet, newSet;
        for (const std::string& e : FoldedSet(oldLines)) oldSet.insert(e);
        for (const std::string& e : FoldedSet(newLines)) newSet.insert(e);
        Lines added, kept, gone;
        // Walking the sorted sets leaves each model in the order FoldedSet returns, so the vectors
        // compare directly.
        for (const std::string& e : newSet) (oldSet.count(e) ? kept : added).push_back(e);
        for (const std::string& e : oldSet)
            if (!newSet.count(e)) gone.push_back(e);

        std::vector<std::vector<Lines>> answers;
        // Both passes read the same texts, built once above; otherwise the random spellings would
        // differ and the final comparison would fail.
        for (bool outlive : {true, false}) {
            AnswersFrontEnd fe;
            fe.outlive = outlive;
            fe.oldPath = dir_.Write("old.txt", oldText);
            fe.newPath = dir_.Write("new.txt", newText);
            fe.output = OutputTarget{dir_.Path("out.txt")};
            StartRun(fe);
            ASSERT_TRUE(fe.PumpCompletion());
            ASSERT_TRUE(fe.errors.empty());
            std::string what = std::to_string(sharedPercent) +
                               "% shared, lists outlive: " + (outlive ? "yes" : "no");
            EXPECT_EQ(added, FoldedSet(EntriesOf(*AddedList))) << what;
            EXPECT_EQ(kept, FoldedSet(EntriesOf(*KeptList))) << what;
            EXPECT_EQ(gone, FoldedSet(EntriesOf(*GoneList))) << what;
            EXPECT_EQ(test::Join(EntriesOf(*AddedList), "\r\n"), Output()) << what;
            // The input lists may be read only in this case, as otherwise the answers may have
            // taken their room. The new list has dropped its duplicates, so its count is that of
            // the set.
            if (outlive) {
                EXPECT_EQ(static_cast<int>(oldLines.size()), OldList->Count());
                EXPECT_EQ(static_cast<int>(newSet.size()), NewList->Count());
            }
            answers.push_back({EntriesOf(*AddedList), EntriesOf(*KeptList), EntriesOf(*GoneList)});
            // Releases the worker while the front end of its run, local to this pass, still
            // exists.
            WorkerThread.reset();
        }
        // The same spellings in the same order.
        EXPECT_EQ(answers[0], answers[1]) << sharedPercent << "% shared";
    }
}

TEST_F(RunTest, NothingHappensWithoutOldPathOrOutput) {
    fe_.newPath = dir_.Write("new.txt", "1\r\n");
    fe_.panels[1] = "kept";
    StartRun(fe_);
    // Without an old path the request ends before the dialog is counted; the second start gets as
    // far as the dialog and ends there for want of an output.
    EXPECT_EQ(0, fe_.dialogs);
    fe_.oldPath = dir_.Path("old.txt");
    fe_.output.reset();
    StartRun(fe_);
    EXPECT_EQ(1, fe_.dialogs);
    EXPECT_EQ("kept", fe_.panels[1]);
    EXPECT_EQ(0, NewList->Count());
    EXPECT_EQ(nullptr, WorkerThread);
}

TEST_F(RunTest, MissingFilesKeepTheListsOfTheLastRun) {
    fe_.oldPath = dir_.Path("none.txt");
    fe_.newPath = dir_.Write("new.txt", "2\r\n1\r\n");
    Run();
    EXPECT_EQ("0", fe_.panels[1]);
    EXPECT_EQ("2", fe_.panels[5]);
    fe_.newPath = "";
    fe_.memo = {"3", "1"};
    Run();
    // The memo joins the list left by the first run: 2 and 1, then 3 and 1, give three distinct
    // entries.
    EXPECT_EQ("3", fe_.panels[3]);
    EXPECT_EQ("1\r\n2\r\n3\r\n", Output());
}

TEST_F(RunTest, EmptyNewDataWritesAnEmptyFile) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    // Earlier text tells an output that was emptied from one that was never written.
    dir_.Write("out.txt", "previous");
    Run();
    EXPECT_EQ("", Output());
    EXPECT_EQ("0", fe_.panels[5]);
    EXPECT_EQ(0, fe_.progressMax);
}

TEST_F(RunTest, OutputMayReplaceAnInput) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    fe_.newPath = dir_.Write("new.txt", "1\r\n2\r\n");
    // Passes only if the new file has been read before the output replaces it.
    fe_.output = OutputTarget{fe_.newPath};
    Run();
    EXPECT_EQ("2\r\n", test::ReadFile(fe_.newPath));
}

// Read on the worker: its error reaches the error display, and the window is
// ready for the next start.
TEST_F(RunTest, UnreadableInputReachesTheErrorDisplayAndKeepsWhatWasDone) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    // A FIFO exists but is refused as input, which is an error, whereas the missing old file above
    // just counted as 0 entries.
    mkfifo(dir_.Path("fifo").c_str(), 0644);
    fe_.newPath = dir_.Path("fifo");
    fe_.panels[5] = "9";
    Write("out.txt", "previous\r\n");
    Run();
    ASSERT_EQ(Lines{"Cannot open file " + fe_.newPath}, fe_.errors);
    EXPECT_EQ("", fe_.panels[5]);
    // The old file's entry stays in its list although reading the new one failed.
    EXPECT_EQ(1, OldList->Count());
    EXPECT_FALSE(RunActive());
    EXPECT_FALSE(fe_.timer);
    EXPECT_EQ("previous\r\n", Output());
    fe_.newPath = dir_.Write("new.txt", "2\r\n");
    Run();
    EXPECT_EQ("1", fe_.panels[5]);
}

TEST_F(RunTest, FailingOutputIsReportedAndResets) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    fe_.newPath = dir_.Write("new.txt", "2\r\n");
    fe_.output = OutputTarget{dir_.Path("no/such/folder/out.txt")};
    Run();
    // Must stop the test on failure, since the next check indexes the first error.
    ASSERT_EQ(1u, fe_.errors.size());
    EXPECT_EQ("Cannot create file " + fe_.output->path, fe_.errors[0]);
    EXPECT_FALSE(fe_.timer);
    EXPECT_EQ(0, fe_.progressPosition);
    EXPECT_EQ("", fe_.counter);
    EXPECT_EQ("", fe_.panels[5]);
    // The same front end and inputs serve again, which shows that the failed run left nothing to
    // block the next.
    fe_.output = OutputTarget{dir_.Path("out.txt")};
    Run();
    EXPECT_EQ("2\r\n", Output());
    EXPECT_EQ("1", fe_.panels[5]);
}

}  // namespace
}  // namespace velmora
