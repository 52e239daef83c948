#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/base/Errors.h"
#include "core/run/Run.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// A front end that records what the run shows and runs posted tasks when the
// test pumps them.
class FakeFrontEnd : public RunFrontEnd {
  public:
    std::string oldPath, newPath;
    Lines memo;
    std::optional<OutputTarget> output;
    int dialogs = 0;
    std::string panels[7];
    std::string counter = "unset";
    int progressMax = -1, progressPosition = -1;
    bool timer = false;
    Lines errors;
    int completions = 0;  // completions shown: a report or an error

    // As the window asks: nothing without an old path, then the dialog.
    std::optional<RunRequest> Request() override {
        if (oldPath.empty()) return std::nullopt;
        ++dialogs;
        if (!output) return std::nullopt;
        RunRequest r;
        r.oldPath = oldPath;
        r.newPath = newPath;
        r.extraText = test::Join(memo, "\r\n");
        r.added = output;
        AddToRequest(r);
        return r;
    }
    virtual void AddToRequest(RunRequest&) {}
    void SetPanel(int panel, const std::string& text) override { panels[panel] = text; }
    void SetCounter(const std::string& text) override { counter = text; }
    void SetProgressMax(int max) override { progressMax = max; }
    void SetProgressPosition(int position) override { progressPosition = position; }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
    void ShowError(const std::string& message) override {
        errors.push_back(message);
        ++completions;
    }
    void ShowCompleted(const RunReport&) override { ++completions; }
    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        posted_.notify_one();
    }
    // Runs posted tasks as they come until one completes the run, or, once
    // the run's worker is released, until none is left (a dropped
    // completion shows nothing); false where none has come within
    // `timeout`, which only bounds a failing test.
    bool PumpCompletion(std::chrono::milliseconds timeout = 60s) {
        const int before = completions;
        while (completions == before) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (WorkerThread == nullptr && tasks_.empty()) return true;
                if (!posted_.wait_for(lock, timeout, [&] { return !tasks_.empty(); })) return false;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return true;
    }
    // Waits until a task has been posted, and leaves it to run later.
    void WaitForPost() {
        std::unique_lock<std::mutex> lock(mutex_);
        posted_.wait(lock, [&] { return !tasks_.empty(); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

class RunTest : public testing::Test {
  protected:
    test::ScopedLocale locale_{"zh_CN.UTF-8"};
    test::TempDir dir_;
    FakeFrontEnd fe_;

    void SetUp() override {
        CreateLists();
        fe_.output = OutputTarget{dir_.Path("out.txt")};
    }
    void TearDown() override { ReleaseLists(); }

    void Run() {
        StartRun(fe_);
        ASSERT_TRUE(fe_.PumpCompletion());
    }
    std::string Output() { return test::ReadFile(dir_.Path("out.txt")); }
    void Write(const std::string& name, const std::string& text) { dir_.Write(name, text); }
    std::string BigFile(const std::string& name, int n, int step) {
        std::string text;
        for (int i = 0; i < n; ++i) text += std::to_string(13000000000LL + i * step) + "\r\n";
        return dir_.Write(name, text);
    }
};

TEST_F(RunTest, FindsTheNewEntries) {
    fe_.oldPath = dir_.Write("old.txt", "139\r\n137\r\nabc\r\n137\r\n");
    fe_.newPath = dir_.Write("new.txt", "140\r\n137\nABC\r\n138\r\n140\r\n");
    fe_.memo = {"100", "138", "Xy"};
    Run();
    EXPECT_EQ("100\r\n138\r\n140\r\nXy\r\n", Output());
    EXPECT_EQ("4", fe_.panels[1]);
    EXPECT_EQ("6", fe_.panels[3]);
    EXPECT_EQ("4", fe_.panels[5]);
    EXPECT_EQ(6, fe_.progressMax);
    EXPECT_EQ(0, fe_.progressPosition);
    EXPECT_EQ("", fe_.counter);
    EXPECT_FALSE(fe_.timer);
    EXPECT_TRUE(fe_.errors.empty());
    EXPECT_EQ(6, ProcessIndex.load());
}

// A front end that also collects kept and gone entries, and says whether
// the lists are read after the run.
class AnswersFrontEnd : public FakeFrontEnd {
  public:
    bool outlive = true;
    void AddToRequest(RunRequest& r) override {
        r.kept = OutputTarget{output->path + ".kept"};
        r.gone = OutputTarget{output->path + ".gone"};
        r.listsOutliveRun = outlive;
    }
};

Lines EntriesOf(const TStringList& list) {
    Lines entries;
    for (int i = 0; i < list.Count(); ++i) entries.push_back(list.Strings(i));
    return entries;
}

// Case folded and sorted by bytes: the rule's equality for letters and
// digits alone, as a set.
Lines FoldedSet(const Lines& entries) {
    std::set<std::string> folded;
    for (std::string e : entries) {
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
        for (int i = 3000; i < 4000; ++i) oldLines.push_back(entry(i));
        std::shuffle(newLines.begin(), newLines.end(), rng);
        std::shuffle(oldLines.begin(), oldLines.end(), rng);
        const std::string oldText = test::Join(oldLines, "\r\n"),
                          newText = test::Join(newLines, "\r\n");

        std::set<std::string> oldSet, newSet;
        for (const std::string& e : FoldedSet(oldLines)) oldSet.insert(e);
        for (const std::string& e : FoldedSet(newLines)) newSet.insert(e);
        Lines added, kept, gone;
        for (const std::string& e : newSet) (oldSet.count(e) ? kept : added).push_back(e);
        for (const std::string& e : oldSet)
            if (!newSet.count(e)) gone.push_back(e);

        std::vector<std::vector<Lines>> answers;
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
            if (outlive) {
                EXPECT_EQ(static_cast<int>(oldLines.size()), OldList->Count());
                EXPECT_EQ(static_cast<int>(newSet.size()), NewList->Count());
            }
            answers.push_back({EntriesOf(*AddedList), EntriesOf(*KeptList), EntriesOf(*GoneList)});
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
    EXPECT_EQ("3", fe_.panels[3]);
    EXPECT_EQ("1\r\n2\r\n3\r\n", Output());
}

TEST_F(RunTest, EmptyNewDataWritesAnEmptyFile) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    dir_.Write("out.txt", "previous");
    Run();
    EXPECT_EQ("", Output());
    EXPECT_EQ("0", fe_.panels[5]);
    EXPECT_EQ(0, fe_.progressMax);
}

TEST_F(RunTest, OutputMayReplaceAnInput) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    fe_.newPath = dir_.Write("new.txt", "1\r\n2\r\n");
    fe_.output = OutputTarget{fe_.newPath};
    Run();
    EXPECT_EQ("2\r\n", test::ReadFile(fe_.newPath));
}

// Read on the worker: its error reaches the error display, and the window is
// ready for the next start.
TEST_F(RunTest, UnreadableInputReachesTheErrorDisplayAndKeepsWhatWasDone) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    mkfifo(dir_.Path("fifo").c_str(), 0644);
    fe_.newPath = dir_.Path("fifo");
    fe_.panels[5] = "9";
    Write("out.txt", "previous\r\n");
    Run();
    ASSERT_EQ(Lines{"Cannot open file " + fe_.newPath}, fe_.errors);
    EXPECT_EQ("", fe_.panels[5]);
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
    ASSERT_EQ(1u, fe_.errors.size());
    EXPECT_EQ("Cannot create file " + fe_.output->path, fe_.errors[0]);
    EXPECT_FALSE(fe_.timer);
    EXPECT_EQ(0, fe_.progressPosition);
    EXPECT_EQ("", fe_.counter);
    EXPECT_EQ("", fe_.panels[5]);
    fe_.output = OutputTarget{dir_.Path("out.txt")};
    Run();
    EXPECT_EQ("2\r\n", Output());
    EXPECT_EQ("1", fe_.panels[5]);
}

// Holds the worker after its 1000th entry until a stop has been requested.
std::atomic<bool> held{false};
void HoldAtThousand(int32_t compared) {
    if (compared != 1000) return;
    held = true;
    held.notify_all();
    StopRequested.wait(false);
}
void WaitUntilHeld() { held.wait(false); }

class HeldRunTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        held = false;
        EntryCompared = HoldAtThousand;
    }
    void TearDown() override {
        EntryCompared = nullptr;
        RunTest::TearDown();
    }
};

TEST_F(HeldRunTest, StopWritesWhatWasFound) {
    fe_.oldPath = dir_.Write("old.txt", "");
    fe_.newPath = BigFile("new.txt", 400000, 1);
    StartRun(fe_);
    WaitUntilHeld();
    RequestStop();
    ASSERT_TRUE(fe_.PumpCompletion());
    EXPECT_EQ(1000, ProcessIndex.load());
    EXPECT_EQ("1000", fe_.panels[5]);
    std::string out = Output();
    EXPECT_EQ(1000u * 13, out.size());
    EXPECT_EQ("13000000000\r\n", out.substr(0, 13));
    // A stop while idle is dropped by the next run.
    EntryCompared = nullptr;
    RequestStop();
    Run();
    EXPECT_EQ("400000", fe_.panels[5]);
}

// A stop partway: added and kept hold exactly the entries compared, whether
// they take the lists' room or copy out of them, and gone holds none.
TEST_F(HeldRunTest, AStopPartwayGivesTheAnswersOfWhatWasCompared) {
    // The old file holds every third entry of the new one.
    std::string oldText;
    for (int i = 0; i < 400000; i += 3) oldText += std::to_string(13000000000LL + i) + "\r\n";
    std::string oldPath = dir_.Write("old.txt", oldText);
    std::string newPath = BigFile("new.txt", 400000, 1);
    for (bool outlive : {true, false}) {
        held = false;
        AnswersFrontEnd fe;
        fe.outlive = outlive;
        fe.oldPath = oldPath;
        fe.newPath = newPath;
        fe.output = OutputTarget{dir_.Path("out.txt")};
        StartRun(fe);
        WaitUntilHeld();
        RequestStop();
        ASSERT_TRUE(fe.PumpCompletion());
        Lines added, kept;
        for (int i = 0; i < 1000; ++i)
            (i % 3 == 0 ? kept : added).push_back(std::to_string(13000000000LL + i));
        EXPECT_EQ(added, EntriesOf(*AddedList)) << "lists outlive: " << outlive;
        EXPECT_EQ(kept, EntriesOf(*KeptList)) << "lists outlive: " << outlive;
        EXPECT_EQ(0, GoneList->Count()) << "lists outlive: " << outlive;
        WorkerThread.reset();
    }
}

// Holds the worker inside its write until released, so a run stays active.
std::atomic<bool> writeEntered{false}, writeReleased{false};
ssize_t BlockingWrite(int fd, const void* bytes, size_t n) {
    writeEntered = true;
    writeEntered.notify_all();
    writeReleased.wait(false);
    return RealSysCalls().write(fd, bytes, n);
}

TEST_F(RunTest, SecondStartDuringARunIsRefused) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    fe_.newPath = dir_.Write("new.txt", "1\r\n2\r\n");
    writeEntered = writeReleased = false;
    test::ScopedSysCalls sys;
    sys->write = BlockingWrite;
    StartRun(fe_);
    writeEntered.wait(false);
    sendmsgthread* first = WorkerThread.get();
    fe_.newPath = dir_.Write("other.txt", "5\r\n6\r\n7\r\n");
    fe_.panels[3] = "shown";
    StartRun(fe_);
    EXPECT_EQ(1, fe_.dialogs);
    EXPECT_EQ(first, WorkerThread.get());
    EXPECT_EQ("shown", fe_.panels[3]);
    writeReleased = true;
    writeReleased.notify_all();
    ASSERT_TRUE(fe_.PumpCompletion());
    EXPECT_EQ("2\r\n", Output());
    Run();  // once it has ended, a start works
    EXPECT_EQ("5\r\n6\r\n7\r\n", Output());
}

// A stop while the files are read (a Ctrl-C, the stop button) ends the run
// before any comparison: the output stays as it was and panel 5 empty.
TEST_F(RunTest, StopWhileReadingLeavesTheOutputAsItWas) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    fe_.newPath = BigFile("new.txt", 1000, 1);
    Write("out.txt", "previous\r\n");
    RequestStop();  // of an earlier moment: dropped by the start
    test::ScopedSysCalls sys;
    sys->read = [](int fd, void* b, size_t n) {
        RequestStop();
        return ::read(fd, b, n);
    };
    Run();
    EXPECT_EQ(0, ProcessIndex.load());
    EXPECT_EQ("", fe_.panels[5]);
    EXPECT_TRUE(fe_.errors.empty());
    EXPECT_FALSE(fe_.timer);
    EXPECT_EQ("previous\r\n", Output());
}

// Quick runs one after another: each start releases a worker whose thread
// has ended (ThreadSanitizer sees any that has not).
TEST_F(RunTest, RunsBackToBackReleaseOnlyEndedWorkers) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    fe_.newPath = dir_.Write("new.txt", "1\r\n2\r\n");
    for (int round = 0; round < 200; ++round) {
        Run();
        ASSERT_EQ("1", fe_.panels[5]) << round;
    }
}

// A completion posted by a run that a release has superseded changes
// nothing when it runs late.
TEST_F(RunTest, LateCompletionOfAReleasedRunIsDropped) {
    fe_.oldPath = dir_.Write("old.txt", "");
    fe_.newPath = dir_.Write("new.txt", "1\r\n");
    StartRun(fe_);
    fe_.WaitForPost();
    ReleaseLists();
    CreateLists();
    fe_.panels[5] = "untouched";
    fe_.timer = true;
    ASSERT_TRUE(fe_.PumpCompletion());
    EXPECT_EQ("untouched", fe_.panels[5]);
    EXPECT_TRUE(fe_.timer);
}

std::atomic<bool> probeRunning{false}, probeReleased{false}, probeSawItWhole{false},
    probeDestroyed{false};
class Probe : public TThread {
  public:
    ~Probe() override { probeDestroyed = true; }

  protected:
    void Execute() override {
        probeRunning = true;
        probeRunning.notify_all();
        probeReleased.wait(false);
        probeSawItWhole = !probeDestroyed;
        lastWord_ = 1;  // a use after free, where the object went too soon
    }

  private:
    int lastWord_ = 0;
};

// Destroying a thread object waits for its thread before any part goes.
TEST(RunThread, DestructionJoinsBeforeTheObjectGoes) {
    probeRunning = probeReleased = probeSawItWhole = probeDestroyed = false;
    std::unique_ptr<Probe> probe = TThread::Create<Probe>();
    probeRunning.wait(false);
    std::atomic<bool> destroying{false};
    std::thread destroyer([&] {
        destroying = true;
        destroying.notify_all();
        probe.reset();
    });
    // Released once the destruction has begun; an object that went without
    // waiting is seen gone.
    destroying.wait(false);
    probeReleased = true;
    probeReleased.notify_all();
    destroyer.join();
    EXPECT_TRUE(probeSawItWhole);
    EXPECT_TRUE(probeDestroyed);
}

// Shutting down stops the worker and leaves the output as it was: a partial
// result nobody sees the counts of must not replace it.
TEST_F(HeldRunTest, ShutdownDuringARunStopsWaitsAndReleases) {
    fe_.oldPath = dir_.Write("old.txt", "");
    fe_.newPath = BigFile("new.txt", 400000, 1);
    dir_.Write("out.txt", "previous");
    StartRun(fe_);
    WaitUntilHeld();
    ReleaseLists();
    EXPECT_EQ(nullptr, WorkerThread);
    EXPECT_EQ(nullptr, OldList);
    EXPECT_EQ("previous", Output());
    CreateLists();
}

}  // namespace
}  // namespace velmora
