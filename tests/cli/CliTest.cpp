#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "Version.h"
#include "cli/CliFrontEnd.h"
#include "core/run/Run.h"
#include "tests/cli/CliRun.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

using Result = test::CliResult;

std::string Numbers(int n, int step) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::to_string(13000000000LL + i * step) + "\r\n";
    return text;
}

// Writes a piece at a time, telling the parent of each piece and waiting
// for its word to go on (none comes once the parent has closed its end).
int reportTo = -1, holdFrom = -1;
ssize_t HeldWrite(int fd, const void* bytes, size_t n) {
    ssize_t done = ::write(fd, bytes, std::min<size_t>(n, 32 << 10));
    if (write(reportTo, "w", 1) != 1) _exit(125);
    char go;
    while (read(holdFrom, &go, 1) < 0 && errno == EINTR) {
    }
    return done;
}

class CliTest : public testing::Test {
  protected:
    test::TempDir dir_;
    test::ScopedLocale locale_{"zh_CN.UTF-8"};

    // velmora-cli in this process, in the scratch folder.
    Result Run(std::vector<std::string> args) {
        return test::RunCliIn(dir_.Root(), std::move(args));
    }

    // The program itself, with `args` already quoted for the shell.
    Result Spawned(const std::string& args, const std::string& input = "",
                   const std::string& prefix = "") {
        std::string outPath = dir_.Path("stdout"), errPath = dir_.Path("stderr");
        std::string inPath = dir_.Write("stdin", input);
        std::string command = std::string("cd '") + dir_.Root().string() + "' && " + prefix +
                              "'" VELMORA_CLI "' " + args + " <'" + inPath + "' >'" + outPath +
                              "' 2>'" + errPath + "'";
        int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadFile(outPath),
                test::ReadFile(errPath)};
    }

    // Writes old.txt (every second number) and new.txt (every number), and
    // gives what a whole run writes for them.
    std::string InputsAndExpected(int oldCount, int newCount) {
        dir_.Write("old.txt", Numbers(oldCount, 2));
        dir_.Write("new.txt", Numbers(newCount, 1));
        EXPECT_EQ(0, Run({"-q", "-o", "expected.txt", "old.txt", "new.txt"}).status);
        return test::ReadFile(dir_.Path("expected.txt"));
    }

    // Starts the program itself in the scratch folder with `args`, its
    // standard input and error the descriptors given (-1: as they are, and
    // /dev/null for the error).
    pid_t Exec(std::vector<const char*> args, int in, int err) {
        args.insert(args.begin(), VELMORA_CLI);
        args.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.Root().c_str()) != 0) _exit(126);
            if (in >= 0) dup2(in, 0);
            dup2(err >= 0 ? err : open("/dev/null", O_WRONLY), 2);
            execv(VELMORA_CLI, const_cast<char* const*>(args.data()));
            _exit(127);
        }
        return pid;
    }

    // Runs `body` in a child process of this one, which `pipe` connects to
    // the parent: the child's end to write, the parent's to read.
    pid_t Fork(const std::function<int(int report)>& body, int& fromChild) {
        int fds[2];
        EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            _exit(body(fds[1]));
        }
        close(fds[1]);
        fromChild = fds[0];
        return pid;
    }

    // Fork with every write of the child held (HeldWrite); `go` is the
    // parent's end of the pipe whose bytes let each piece go on.
    pid_t ForkHeldWrites(const std::function<int(int report)>& body, int& fromChild, int& go) {
        int fds[2];
        EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
        pid_t pid = Fork(
            [&](int report) {
                close(fds[1]);
                reportTo = report;
                holdFrom = fds[0];
                Sys().write = HeldWrite;
                return body(report);
            },
            fromChild);
        close(fds[0]);
        go = fds[1];
        return pid;
    }
};

TEST_F(CliTest, ExtractsAndReportsTheCounts) {
    dir_.Write("old.txt", "13800000001\r\n13800000002\r\n13800000001\r\n");
    dir_.Write("new.txt", "13800000003\n13800000002\n13800000004\n13800000003\n");
    dir_.Write("extra.txt", "13800000005\r\n13800000001\r\n");
    Result r = Run({"-e", "extra.txt", "-o", "out.txt", "old.txt", "new.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("13800000003\r\n13800000004\r\n13800000005\r\n",
              test::ReadFile(dir_.Path("out.txt")));
    EXPECT_EQ("旧数据总数：3  新数据总数：5  新增加数量：3\n", r.err);
}

// The whole run under each locale: a GBK old file and a UTF-8 new one share
// their names; the output follows the new file; extra lines in UTF-16 with
// a character GBK lacks make a GBK output UTF-8 with its mark.
TEST_F(CliTest, EachFileInItsOwnEncoding) {
    const std::string gbkOld =
        "\xD5\xC5\xC8\xFD\r\n\xC0\xEE\xCB\xC4\r\n13800138000\r\n";          // 张三 李四
    const std::string gbkNew = "\xD5\xC5\xC8\xFD\r\n\xCD\xF5\xCE\xE5\r\n";  // 张三 王五
    dir_.Write("old-gbk.txt", gbkOld);
    dir_.Write("new-utf8.txt", "张三\n王五\n13800138000\n");
    dir_.Write("new-bom.txt", "\xEF\xBB\xBF张三\n王五\n13800138000\n");
    dir_.Write("new-gbk.txt", gbkNew);
    dir_.Write("old-utf8.txt", "张三\r\n李四\r\n");
    // 刘䶮 in UTF-16LE with its mark.
    dir_.Write("extra-utf16.txt", std::string("\xFF\xFE\x18\x52\xAE\x4D\r\0\n\0", 10));
    struct Case {
        const char* locale;
        std::vector<std::string> args;
        std::string counts, output;
    } cases[] = {
        {"zh_CN.GBK", {"old-gbk.txt", "new-utf8.txt"}, "3/3/1", "王五\r\n"},
        {"zh_CN.UTF-8", {"old-gbk.txt", "new-utf8.txt"}, "3/3/1", "王五\r\n"},
        {"zh_CN.UTF-8", {"old-gbk.txt", "new-bom.txt"}, "3/3/1", "\xEF\xBB\xBF王五\r\n"},
        {"zh_CN.GBK", {"old-utf8.txt", "new-gbk.txt"}, "2/2/1", "\xCD\xF5\xCE\xE5\r\n"},
        {"zh_CN.UTF-8", {"old-utf8.txt", "new-gbk.txt"}, "2/2/1", "\xCD\xF5\xCE\xE5\r\n"},
        {"zh_CN.GBK",
         {"-e", "extra-utf16.txt", "old-utf8.txt", "new-gbk.txt"},
         "2/3/2",
         "\xEF\xBB\xBF刘\u4DAE\r\n王五\r\n"},
    };
    for (const Case& c : cases) {
        test::ScopedLocale locale(c.locale);
        std::vector<std::string> args = {"-o", "out.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = Run(args);
        std::string label = std::string(c.locale) + " " + test::Join(c.args, " ");
        ASSERT_EQ(0, r.status) << label << ": " << r.err;
        std::string counts = c.counts;
        std::replace(counts.begin(), counts.end(), '/', ' ');
        std::istringstream in(counts);
        std::string o, n, a;
        in >> o >> n >> a;
        EXPECT_NE(std::string::npos,
                  r.err.find("旧数据总数：" + o + "  新数据总数：" + n + "  新增加数量：" + a))
            << label << ": " << r.err;
        EXPECT_EQ(c.output, test::ReadFile(dir_.Path("out.txt"))) << label;
    }
}

TEST_F(CliTest, ErrorsUsageAndWarnings) {
    dir_.Write("old.txt", "1\r\n");
    dir_.Write("new.txt", "2\r\n1\r\n");
    mkfifo(dir_.Path("fifo").c_str(), 0644);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errContains;
        std::string outContains;
    } cases[] = {
        {{"-o", "out.txt", "old.txt", "fifo"}, 1, "velmora-cli: Cannot open file fifo\n", ""},
        {{"-o", "out.txt", "-e", "fifo", "old.txt"}, 1, "Cannot open file fifo", ""},
        {{"-o", "no/such/out.txt", "old.txt"}, 1, "Cannot create file no/such/out.txt", ""},
        {{"-o", "out.txt", "no such.txt", "new.txt"},
         0,
         "warning: OLD names no file: no such.txt; that list is empty",
         ""},
        {{"-o", "out.txt", "old.txt", "none.txt"}, 0, "warning: NEW names no file: none.txt", ""},
        {{"-q", "-o", "out.txt", "none.txt"}, 0, "", ""},
        {{"-o", "out.txt", ""}, 2, "OLD", ""},
        {{"-o", "", "old.txt"}, 2, "--output", ""},
        {{"old.txt"}, 2, "--output", ""},
        {{}, 2, "Usage", ""},
        {{"-o", "out.txt", "old.txt", "a", "b"}, 2, "Usage", ""},
        {{"--bogus", "-o", "out.txt", "old.txt"}, 2, "bogus", ""},
        {{"--help"}, 0, "", "--output"},
        {{"--version"}, 0, "", "velmora-cli " VELMORA_VERSION},
    };
    for (const Case& c : cases) {
        std::string name = testing::PrintToString(c.args);
        Result r = Run(c.args);
        EXPECT_EQ(c.status, r.status) << name << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.errContains)) << name << ": " << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.outContains)) << name << ": " << r.out;
        if (c.args.size() > 0 && c.args[0] == "-q") EXPECT_EQ("", r.err) << name;
    }
}

// A workbook given for either list or for the extra lines ends the run
// before anything is written: exit 1, what it is and what to do on standard
// error, every output as it was.
TEST_F(CliTest, AWorkbookIsRefusedAndNothingIsWritten) {
    dir_.Write("old.txt", "13800000001\r\n");
    dir_.Write("new.txt", "13800000001\r\n13800000002\r\n");
    const std::string workbook = test::WorkbookOf({"13800000001", "13800000002"});
    dir_.Write("book.xlsx", workbook);
    const std::string refused =
        R"( is an Excel workbook, not a text file: in Excel, save it as "Unicode Text" or )"
        R"("CSV UTF-8" first)";
    const std::vector<std::string> cases[] = {
        {"book.xlsx", "new.txt"},
        {"old.txt", "book.xlsx"},
        {"-e", "book.xlsx", "old.txt", "new.txt"},
    };
    for (const std::vector<std::string>& inputs : cases) {
        std::string out = dir_.Write("out.txt", "previous\r\n");
        std::string gone = dir_.Write("gone.txt", "gone before\r\n");
        std::vector<std::string> args = {"-o", "out.txt", "--gone", "gone.txt"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        Result r = Run(args);
        std::string name = test::Join(inputs, " ");
        EXPECT_EQ(1, r.status) << name;
        EXPECT_EQ("velmora-cli: book.xlsx" + refused + "\n", r.err) << name;
        EXPECT_EQ("previous\r\n", test::ReadFile(out)) << name;
        EXPECT_EQ("gone before\r\n", test::ReadFile(gone)) << name;
    }
    Result r = Spawned("-q -e - -o - old.txt new.txt", workbook);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("velmora-cli: standard input" + refused + "\n", r.err);
}

// Standard input and output as the program's own streams.
TEST_F(CliTest, ExtraLinesAndStandardStreams) {
    dir_.Write("old.txt", "1\r\n");
    Result r = Spawned("-q -e - -o - old.txt", "3\n1\nB\nb\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("3\r\nB\r\n", r.out);
    EXPECT_EQ("", r.err);
}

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
    kill(pid, SIGINT);
    // Its note says the first was handled, so the second is not merged with it.
    std::string said = ReadUntil(err[0], "Ctrl-C");
    EXPECT_NE(std::string::npos, said.find("Ctrl-C")) << said;
    kill(pid, SIGINT);
    EXPECT_EQ("130", EndedByInterrupt(pid));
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
        kill(pid, SIGINT);
        std::string said = ReadUntil(fromChild, "Ctrl-C");
        EXPECT_NE(std::string::npos, said.find("Ctrl-C")) << said;
        kill(pid, SIGINT);
        EXPECT_EQ("130", EndedByInterrupt(pid));
        close(fromChild);
        close(go);
        for (const std::string& target : targets) EXPECT_EQ("previous\r\n", test::ReadFile(target));
        EXPECT_EQ(entries, dir_.Entries()) << "a temporary file was left";
    }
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
TEST_F(CliTest, InterruptWhileLoadingStopsAtOnce) {
    InputsAndExpected(10, 1000);
    dir_.Write("out.txt", "previous\r\n");
    int in[2];
    ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
    pid_t pid = Exec({"-q", "-e", "-", "-o", "out.txt", "old.txt", "new.txt"}, in[0], -1);
    close(in[0]);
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
    // The handler runs before the read gives anything back, so the end of
    // input comes after the stop.
    close(in[1]);
    EXPECT_EQ("130", EndedByInterrupt(pid));
    EXPECT_EQ("previous\r\n", test::ReadFile(dir_.Path("out.txt")));
}

// More than it may use: a clear error, nothing written, no crash.
TEST_F(CliTest, OutOfMemoryIsAClearError) {
#ifdef VELMORA_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
    dir_.Write("old.txt", Numbers(5000000, 1));
    dir_.Write("out.txt", "previous");
    Result r = Spawned("-o out.txt old.txt old.txt", "", "ulimit -v 120000; ");
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Out of memory")) << r.err;
    EXPECT_EQ("previous", test::ReadFile(dir_.Path("out.txt")));
}

}  // namespace
}  // namespace velmora
