// The command line's fixture: velmora-cli in this process or as its own
// program, in a scratch folder, and children whose writes are held.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/base/SysCalls.h"
#include "tests/cli/CliRun.h"
#include "tests/support/TestUtil.h"

// Not in an anonymous namespace: the command line's test files share one
// fixture class, as GoogleTest wants of one test suite.
namespace velmora {

using Result = test::CliResult;

inline std::string Numbers(int n, int step) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::to_string(13000000000LL + i * step) + "\r\n";
    return text;
}

// Writes a piece at a time, telling the parent of each piece and waiting
// for its word to go on (none comes once the parent has closed its end).
inline int reportTo = -1, holdFrom = -1;
inline ssize_t HeldWrite(int fd, const void* bytes, size_t n) {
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
    // gives what a whole run writes for them: the program's own, so that this
    // process starts no threads of a run, which a child forked from it later
    // could not start again under ThreadSanitizer.
    std::string InputsAndExpected(int oldCount, int newCount) {
        dir_.Write("old.txt", Numbers(oldCount, 2));
        dir_.Write("new.txt", Numbers(newCount, 1));
        EXPECT_EQ(0, RunApart({"-q", "-o", "expected.txt", "old.txt", "new.txt"}));
        return test::ReadFile(dir_.Path("expected.txt"));
    }

    // The program itself run with `args` in the scratch folder, waited for:
    // its exit status, or -1.
    int RunApart(std::vector<const char*> args) {
        pid_t pid = Exec(std::move(args), -1, -1);
        int status = -1;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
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

}  // namespace velmora
