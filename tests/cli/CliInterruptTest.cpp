// velmora-cli killed or interrupted while it reads, compares or writes:
// what it leaves behind and the status it ends with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "cli/CliFrontEnd.h"
#include "core/run/Run.h"
#include "tests/cli/CliFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/JsonReader.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Killed while it writes, velmora-cli leaves the target as it was and no
// temporary file; killed once done, the complete result.
TEST_F(CliTest, KillingLeavesTheTargetWholeOrUntouched) {
    std::string expected = InputsAndExpected(600000, 600000);
    ASSERT_GT(expected.size(), size_t{3} << 20);
    std::filesystem::remove(dir_.Path("expected.txt"));
    const std::string previous = "previous\r\n";
    std::mt19937 rng(1);
    int untouched = 0, complete = 0;
    for (int round = 0; round < 8; ++round) {
        std::string target = dir_.Write("out.txt", previous);
        int fromChild, go;
        pid_t pid = ForkHeldWrites(
            [&](int report) {
                int status = Run({"-q", "-o", "out.txt", "old.txt", "new.txt"}).status;
                if (write(report, "d", 1) != 1) return 124;
                pause();
                return status;
            },
            fromChild, go);
        // Half the rounds end inside the write, after some of its pieces;
        // the others once it is done.
        bool inside = round % 2 == 0;
        size_t pieces = 1 + rng() % 60;
        char c = 0;
        for (size_t seen = 0; read(fromChild, &c, 1) == 1 && c != 'd';) {
            if (inside && ++seen == pieces) break;
            ASSERT_EQ(1, write(go, "g", 1));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(fromChild);
        close(go);
        std::string now = test::ReadFile(target);
        if (inside) {
            ASSERT_NE('d', c) << "round " << round << ": the write ended too soon";
            EXPECT_EQ(previous, now) << "round " << round << ": " << now.size() << " bytes";
        } else {
            EXPECT_EQ(expected, now) << "round " << round << ": " << now.size() << " bytes";
        }
        EXPECT_EQ(3, dir_.Entries()) << "round " << round << ": a temporary file was left";
        untouched += now == previous;
        complete += now == expected;
    }
    EXPECT_EQ(4, untouched);
    EXPECT_EQ(4, complete);
}

// Reads `from` until `text` has come, or its end; gives what came.
std::string ReadUntil(int from, const std::string& text) {
    std::string got;
    char chunk[512];
    while (got.find(text) == std::string::npos) {
        ssize_t n = read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

// Ends `pid` with SIGKILL unless it has ended within a minute: a program that
// no longer reacts fails its test rather than hanging the suite.
class Watchdog {
  public:
    explicit Watchdog(pid_t pid)
        : thread_([this, pid] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!wake_.wait_for(lock, 60s, [&] { return done_; })) kill(pid, SIGKILL);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Exit status 130, or what the status was instead.
std::string EndedByInterrupt(pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 130) return "130";
    if (WIFEXITED(raw)) return "exit status " + std::to_string(WEXITSTATUS(raw));
    return "ended by signal " + std::to_string(WTERMSIG(raw));
}

// Ctrl-C, then, once its note has come on `notes`, Ctrl-C again: how the
// program ended.
std::string InterruptTwice(pid_t pid, int notes) {
    kill(pid, SIGINT);
    // Its note says the first was handled, so the second is not merged with it.
    std::string said = ReadUntil(notes, "Ctrl-C");
    EXPECT_NE(std::string::npos, said.find("Ctrl-C")) << said;
    kill(pid, SIGINT);
    return EndedByInterrupt(pid);
}

// The program itself, writing to a FIFO whose reader has stalled: the first
// Ctrl-C cannot end the write, the second ends the program with status 130.
TEST_F(CliTest, ASecondInterruptEndsAStalledWrite) {
    InputsAndExpected(10, 100000);
    std::string fifo = dir_.Path("out.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    int err[2];
    ASSERT_EQ(0, pipe2(err, O_CLOEXEC));
    pid_t pid = Exec({"-o", "out.fifo", "old.txt", "new.txt"}, -1, err[1]);
    close(err[1]);
    Watchdog watchdog(pid);
    // Its first bytes show it writing; far more follow than the pipe holds.
    pollfd ready{reader, POLLIN, 0};
    ASSERT_EQ(1, poll(&ready, 1, -1));
    EXPECT_EQ("130", InterruptTwice(pid, err[0]));
    close(err[0]);
    close(reader);
}

// Stopped twice while it replaces a file through a named temporary: the
// target keeps its bytes and no temporary remains.
// Also where the three answers are written at once: no temporary of any of
// them is left.
TEST_F(CliTest, ASecondInterruptLeavesTheTargetsAsTheyWere) {
    dir_.Write("old.txt", Numbers(1000, 200));  // some kept, some gone
    dir_.Write("new.txt", Numbers(100000, 1));
    const std::vector<std::vector<std::string>> outputs = {
        {"-o", "out.txt"}, {"-o", "out.txt", "--kept", "kept.txt", "--gone", "gone.txt"}};
    for (const std::vector<std::string>& given : outputs) {
        std::vector<std::string> targets;
        for (size_t i = 1; i < given.size(); i += 2)
            targets.push_back(dir_.Write(given[i], "previous\r\n"));
        int entries = dir_.Entries();
        int fromChild, go;
        pid_t pid = ForkHeldWrites(
            [&](int report) {
                dup2(report, 2);
                Sys().openUnnamed = [](const char*, mode_t) { return errno = EOPNOTSUPP, -1; };
                std::vector<std::string> args = given;
                args.insert(args.end(), {"old.txt", "new.txt"});
                return Run(args).status;
            },
            fromChild, go);
        Watchdog watchdog(pid);
        // Each output held in its first write, its temporary named.
        for (size_t held = 0; held < targets.size(); ++held) {
            char c = 0;
            ASSERT_EQ(1, read(fromChild, &c, 1));
            EXPECT_EQ('w', c);
        }
        EXPECT_EQ("130", InterruptTwice(pid, fromChild));
        close(fromChild);
        close(go);
        for (const std::string& target : targets) EXPECT_EQ("previous\r\n", test::ReadFile(target));
        EXPECT_EQ(entries, dir_.Entries()) << "a temporary file was left";
    }
}

// Stopped twice while it writes a file in place (a target with another hard
// link): the file is cut where the writing stopped, so it holds the new
// result's beginning and nothing of the old file's tail.
TEST_F(CliTest, ASecondInterruptCutsAFileWrittenInPlace) {
    dir_.Write("old.txt", Numbers(1000, 200));
    dir_.Write("new.txt", Numbers(100000, 1));
    // Apart, so that this process, which forks below, starts no threads.
    ASSERT_EQ(0, RunApart({"-q", "-o", "full.txt", "old.txt", "new.txt"}));
    const std::string full = test::ReadFile(dir_.Path("full.txt"));
    std::string previous;
    while (previous.size() < 2 * full.size()) previous += "an old line\r\n";
    std::string target = dir_.Write("out.txt", previous);
    ASSERT_EQ(0, link(target.c_str(), dir_.Path("link.txt").c_str()));
    int fromChild, go;
    pid_t pid = ForkHeldWrites(
        [&](int report) {
            dup2(report, 2);
            return Run({"-o", "out.txt", "old.txt", "new.txt"}).status;
        },
        fromChild, go);
    Watchdog watchdog(pid);
    char c = 0;
    ASSERT_EQ(1, read(fromChild, &c, 1));  // held in its first write
    EXPECT_EQ('w', c);
    EXPECT_EQ("130", InterruptTwice(pid, fromChild));
    close(fromChild);
    close(go);
    std::string out = test::ReadFile(target);
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), full.size());
    EXPECT_EQ(full.substr(0, out.size()), out) << "not the new result's beginning";
    EXPECT_EQ(out, test::ReadFile(dir_.Path("link.txt")));
}

// Holds the worker after its 1000th entry, tells the parent, and waits for
// the stop that the parent's Ctrl-C requests: its handler's note, written to
// standard error, which is a pipe to here, comes after the stop is set.
void HoldForInterrupt(int32_t compared) {
    if (compared != 1000) return;
    if (write(reportTo, "h", 1) != 1) _exit(125);
    char note;
    while (read(holdFrom, &note, 1) < 0 && errno == EINTR) {
    }
}

// Ctrl-C stops like the stop button: what was found so far is written, and
// the status is 130.
TEST_F(CliTest, InterruptStopsAndKeepsWhatWasFound) {
    std::string expected = InputsAndExpected(1000, 400000);
    int fromChild;
    pid_t pid = Fork(
        [&](int report) {
            int note[2];
            if (pipe(note) != 0) return 126;
            dup2(note[1], 2);
            reportTo = report;
            holdFrom = note[0];
            EntryCompared = HoldForInterrupt;
            return Run({"-o", "out.txt", "old.txt", "new.txt"}).status;
        },
        fromChild);
    char c = 0;
    ASSERT_EQ(1, read(fromChild, &c, 1));
    close(fromChild);
    kill(pid, SIGINT);
    EXPECT_EQ("130", EndedByInterrupt(pid));
    std::string out = test::ReadFile(dir_.Path("out.txt"));
    // Of the first 1000 new entries, the odd numbers beyond the old file's.
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), expected.size());
    EXPECT_EQ(expected.substr(0, out.size()), out) << "not a prefix of the full result";
    EXPECT_EQ(500u * 13, out.size());
}

// The program itself: a Ctrl-C while it reads its extra lines, before any
// entry is compared, gives status 130 and leaves the output as it was.
// Waits until no thread of `pid` has `signal` pending: its handler has
// begun. Reads the process's status, yielding between two looks.
void WaitUntilDelivered(pid_t pid, int signal) {
    const uint64_t bit = uint64_t{1} << (signal - 1);
    auto pending = [&] {
        uint64_t any = 0;
        std::string status = test::ReadFile("/proc/" + std::to_string(pid) + "/status");
        for (const char* field : {"SigPnd:", "ShdPnd:"}) {
            size_t at = status.find(field);
            if (at != std::string::npos)
                any |= std::stoull(status.substr(at + std::strlen(field)), nullptr, 16);
        }
        return (any & bit) != 0;
    };
    while (pending()) sched_yield();
}

TEST_F(CliTest, InterruptWhileLoadingStopsAtOnce) {
    InputsAndExpected(10, 1000);
    dir_.Write("out.txt", "previous\r\n");
    int in[2];
    ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
    int err = open(dir_.Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(err, 0);
    pid_t pid =
        Exec({"--summary=json", "-e", "-", "-o", "out.txt", "old.txt", "new.txt"}, in[0], err);
    close(in[0]);
    close(err);
    // More extra lines than the pipe holds: the write returns only once the
    // program has read some, so its run is loading, past the reset of the
    // stop flag, with the handler in place.
    int room = fcntl(in[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(room, 0);
    std::string extra;
    while (extra.size() <= 2 * static_cast<size_t>(room)) extra += "13900000000\r\n";
    for (size_t done = 0; done < extra.size();) {
        ssize_t n = write(in[1], extra.data() + done, extra.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
    kill(pid, SIGINT);
    // The end of input only once the signal is taken: any thread of the
    // program may take it, and on a busy machine that one may run late.
    WaitUntilDelivered(pid, SIGINT);
    close(in[1]);
    EXPECT_EQ("130", EndedByInterrupt(pid));
    EXPECT_EQ("previous\r\n", test::ReadFile(dir_.Path("out.txt")));
    // The summary counts what was read and names no output.
    std::string said = test::ReadFile(dir_.Path("stderr"));
    test::Json s = test::Json::Parse(said);
    EXPECT_EQ(10, s["old"].Int()) << said;
    EXPECT_EQ(1000, s["new"].Int()) << said;
    EXPECT_EQ("UTF-8", s["inputs"]["new"].text) << said;
    EXPECT_TRUE(s["stopped"].boolean) << said;
    EXPECT_TRUE(s["outputs"]["added"].IsNull()) << said;
}

}  // namespace
}  // namespace velmora
