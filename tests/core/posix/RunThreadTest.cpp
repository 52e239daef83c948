// The run on its worker thread: a stop partway, a start while one runs, a
// late completion, and shutting down during a run.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/run/Run.h"
#include "tests/core/posix/RunFixture.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

// Holds the worker after its 1000th entry until a stop has been requested.
std::atomic<bool> held{false};
void HoldAtThousand(int32_t compared) {
    if (compared != 1000) return;
    held = true;
    held.notify_all();
    WaitForStop();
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
// Reads of the file layer since a test's start.
std::atomic<int> readsDone{0};

TEST_F(RunTest, StopWhileReadingLeavesTheOutputAsItWas) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    // Many pieces of a file: the stop ends the reading inside it.
    fe_.newPath = BigFile("new.txt", 400000, 1);
    Write("out.txt", "previous\r\n");
    RequestStop();  // of an earlier moment: dropped by the start
    test::ScopedSysCalls sys;
    readsDone = 0;
    sys->read = [](int fd, void* b, size_t n) {
        RequestStop();
        ++readsDone;
        return ::read(fd, b, n);
    };
    Run();
    // Each of the two files read at once reads a piece at most.
    EXPECT_LE(readsDone.load(), 2);
    EXPECT_EQ(0, ProcessIndex.load());
    EXPECT_EQ("", fe_.panels[5]);
    EXPECT_TRUE(fe_.errors.empty());
    EXPECT_FALSE(fe_.timer);
    EXPECT_EQ("previous\r\n", Output());
}

// Holds the file layer's first read once 2 MiB have been read, until
// released.
std::atomic<size_t> bytesDone{0};
std::mutex readMutex;
std::condition_variable readChanged;
bool readHeld = false, readReleased = false;

// While the files are read, the tick shows how far, by bytes: the counter's
// word and a percentage, the bar in thousandths; then the comparison's.
TEST_F(RunTest, TheTickShowsHowFarTheReadingHasCome) {
    fe_.oldPath = dir_.Write("old.txt", "1\r\n");
    fe_.newPath = BigFile("new.txt", 400000, 1);  // five pieces
    test::ScopedSysCalls sys;
    bytesDone = 0;
    readHeld = readReleased = false;
    sys->read = [](int fd, void* b, size_t n) -> std::ptrdiff_t {
        if (bytesDone >= (size_t{2} << 20)) {
            std::unique_lock<std::mutex> lock(readMutex);
            readHeld = true;
            readChanged.notify_all();
            readChanged.wait(lock, [] { return readReleased; });
        }
        std::ptrdiff_t got = ::read(fd, b, n);
        if (got > 0) bytesDone += static_cast<size_t>(got);
        return got;
    };
    StartRun(fe_);
    {
        std::unique_lock<std::mutex> lock(readMutex);
        readChanged.wait(lock, [] { return readHeld; });
    }
    ShowProgress(fe_);
    EXPECT_EQ(1000, fe_.progressMax);
    EXPECT_GT(fe_.progressPosition, 0);
    EXPECT_LT(fe_.progressPosition, 1000);
    EXPECT_EQ(0u, fe_.counter.rfind(kReading, 0)) << fe_.counter;
    EXPECT_EQ('%', fe_.counter.back()) << fe_.counter;
    {
        std::lock_guard<std::mutex> lock(readMutex);
        readReleased = true;
        readChanged.notify_all();
    }
    ASSERT_TRUE(fe_.PumpCompletion());
    EXPECT_EQ("400000", fe_.panels[3]);
    EXPECT_EQ(400000, fe_.progressMax);
    EXPECT_EQ(std::nullopt, ReadingPermille());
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