/*
 * Runs the built velmora-cli as a separate process and checks its exit status, its output streams
 * and the files it writes. Most tests go through a shell that redirects the standard streams to
 * files in the scratch folder and returns once the program has ended. The tests that send signals
 * fork and exec the program directly, since they need its own process id, and then have to reap it
 * themselves.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "tests/TestUtil.h"

namespace velmora {
namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

class CliTest : public testing::Test {
  protected:
    test::TempDir dir_;
    test::ScopedLocale locale_{"zh_CN.UTF-8"};

    std::string InputsAndExpected(int oldCount, int newCount);

    // Runs velmora-cli with `args` (already quoted for the shell).
    Result Cli(const std::string& args, const std::string& input = "",
               const std::string& prefix = "") {
        std::string outPath = dir_.Path("stdout"), errPath = dir_.Path("stderr");
        std::string inPath = dir_.Write("stdin", input);
        // `prefix` runs in the shell that starts the program, so a limit set there binds the
        // program and not the test process.
        std::string command = std::string("cd '") + dir_.Root().string() + "' && " + prefix +
                              "'" VELMORA_CLI "' " + args + " <'" + inPath + "' >'" + outPath +
                              "' 2>'" + errPath + "'";
        int raw = std::system(command.c_str());
        // -1 when the shell itself ended by a signal; a program killed by one is reported by the
        // shell as a status above 128.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadFile(outPath),
                test::ReadFile(errPath)};
    }

    // Starts velmora-cli in the scratch folder with `args`, its standard
    // input from `input` (or inherited), its standard error discarded.
    pid_t Spawn(std::vector<const char*> args, int input = -1) {
        args.insert(args.begin(), VELMORA_CLI);
        args.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.Root().c_str()) != 0) _exit(126);
            // dup2 makes descriptor 0 without close-on-exec, so it outlives the execv even where
            // `input` does not.
            if (input >= 0) dup2(input, 0);
            dup2(open("/dev/null", O_WRONLY), 2);
            execv(VELMORA_CLI, const_cast<char* const*>(args.data()));
            _exit(127);
        }
        return pid;
    }
};

TEST_F(CliTest, ExtractsAndReportsTheCounts) {
    // The old total counts lines, the repeated 13800000001 included; the new total counts distinct
    // entries, 3 in 4 lines.
    dir_.Write("old.txt", "13800000001\r\n13800000002\r\n13800000001\r\n");
    dir_.Write("new.txt", "13800000003\n13800000002\n13800000004\n13800000003\n");
    Result r = Cli("-o out.txt old.txt new.txt");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("13800000003\r\n13800000004\r\n", test::ReadFile(dir_.Path("out.txt")));
    EXPECT_EQ("旧数据总数：3  新数据总数：3  新增加数量：2\n", r.err);
}

TEST_F(CliTest, ExtraLinesAndStandardStreams) {
    dir_.Write("old.txt", "1\r\n");
    // With no new file, the extra lines are the new data. 1 is old, and b equals B but for its
    // case, so the first spelling stays.
    Result r = Cli("-q -e - -o - old.txt", "3\n1\nB\nb\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("3\r\nB\r\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST_F(CliTest, MissingFilesWarnAndCountAsEmpty) {
    dir_.Write("new.txt", "2\r\n1\r\n");
    Result r = Cli("-o out.txt 'no such.txt' new.txt");
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.err.find("no such.txt")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("新增加数量：2")) << r.err;
}

TEST_F(CliTest, ErrorsAndUsage) {
    dir_.Write("old.txt", "1\r\n");
    // No one writes to this FIFO, so a plain blocking open would hang the test. Unlike a missing
    // file, it must fail the run.
    mkfifo(dir_.Path("fifo").c_str(), 0644);
    struct Case {
        std::string args;
        int status;
        std::string errContains;
    } cases[] = {
        {"-o out.txt old.txt fifo", 1, "Cannot open file fifo"},
        {"-o no/such/out.txt old.txt", 1, "Cannot create file no/such/out.txt"},
        {"-o out.txt ''", 2, "OLD"},
        {"old.txt", 2, "--output"},
        {"", 2, "Usage"},
        {"-o out.txt old.txt a b", 2, "Usage"},
    };
    for (const Case& c : cases) {
        Result r = Cli(c.args);
        EXPECT_EQ(c.status, r.status) << c.args << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.errContains)) << c.args << ": " << r.err;
    }
    Result help = Cli("--help");
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("--output"));
    Result version = Cli("--version");
    EXPECT_EQ(0, version.status);
    EXPECT_NE(std::string::npos, version.out.find("velmora-cli 2.0"));
}

std::string Numbers(int n, int step) {
    std::string text;
    // i * step is worked out in int and must fit there; the largest here is 1999999. Each line
    // takes 13 bytes.
    for (int i = 0; i < n; ++i) text += std::to_string(13000000000LL + i * step) + "\r\n";
    return text;
}

// Writes old.txt (every second number) and new.txt (every number), and gives
// what a whole run writes for them.
std::string CliTest::InputsAndExpected(int oldCount, int newCount) {
    // New are the odd numbers below twice `oldCount` and every number from there on: counts of
    // 600000 and 600000 give 300000 lines, 1000 and 400000 give 399000.
    dir_.Write("old.txt", Numbers(oldCount, 2));
    dir_.Write("new.txt", Numbers(newCount, 1));
    EXPECT_EQ(0, Cli("-q -o expected.txt old.txt new.txt").status);
    return test::ReadFile(dir_.Path("expected.txt"));
}

// Killed at any moment while it works, velmora-cli leaves the target either as
// it was or complete.
TEST_F(CliTest, KillingLeavesTheTargetWholeOrUntouched) {
    std::string expected = InputsAndExpected(600000, 600000);
    const std::string previous = "previous\r\n";
    std::mt19937 rng(1);
    int untouched = 0, complete = 0;
    for (int round = 0; round < 12; ++round) {
        std::string target = dir_.Write("out.txt", previous);
        pid_t pid = Spawn({"-q", "-o", "out.txt", "old.txt", "new.txt"});
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400000));
        // The process id stays taken until waitpid reaps it, so the signal cannot reach another
        // process even if the run is already over.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::string now = test::ReadFile(target);
        ASSERT_TRUE(now == previous || now == expected)
            << "round " << round << ": " << now.size() << " bytes";
        (now == previous ? untouched : complete)++;
    }
    // How the rounds split depends on the machine's speed, so it is recorded and not asserted.
    RecordProperty("untouched", untouched);
    RecordProperty("complete", complete);
}

// Ctrl-C stops like the stop button: what was found is written, status 130.
TEST_F(CliTest, InterruptStopsAndKeepsWhatWasFound) {
    std::string expected = InputsAndExpected(1000, 400000);
    int in[2];
    // Without close-on-exec the child would hold a copy of in[1] and never see the end of its
    // input.
    ASSERT_EQ(0, pipe2(in, O_CLOEXEC));  // the child keeps only its standard input
    pid_t pid = Spawn({"-q", "-e", "-", "-o", "out.txt", "old.txt", "new.txt"}, in[0]);
    close(in[0]);
    // It waits for its extra lines on standard input: interrupt it there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Closed only after the signal: an end of input that came first would let the run go on before
    // it is interrupted.
    close(in[1]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(130, WEXITSTATUS(raw));
    std::string out = test::ReadFile(dir_.Path("out.txt"));
    // How much was found depends on timing, so a prefix of any length passes, an empty one too.
    EXPECT_EQ(expected.substr(0, out.size()), out) << "not a prefix of the full result";
}

// More than it may use: a clear error, nothing written, no crash.
TEST_F(CliTest, OutOfMemoryIsAClearError) {
#ifdef VELMORA_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
    // 2000000 lines of 13 bytes make 26 MB, named as both old and new data; the limit below counts
    // units of 1024 bytes, about 123 MB of address space.
    dir_.Write("old.txt", Numbers(2000000, 1));
    dir_.Write("out.txt", "previous");
    Result r = Cli("-o out.txt old.txt old.txt", "", "ulimit -v 120000; ");
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Out of memory")) << r.err;
    EXPECT_EQ("previous", test::ReadFile(dir_.Path("out.txt")));
}

}  // namespace
}  // namespace velmora
