#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "core/base/CorePool.h"

namespace velmora {
namespace {

// A child of fork() has none of the pool's threads, only its state, taken
// at any moment: it shares its steps on a pool of its own. The tests fork
// children that run whole comparisons.
TEST(CorePool, AChildOfForkSharesItsStepsToo) {
    for (int round = 0; round < 20; ++round) {
        // The parent's pool busy while the child is made.
        std::atomic<bool> forked{false};
        pid_t pid = -1;
        OnCores(8, [&](int k) {
            if (k == 0) {
                pid = fork();
                if (pid == 0) {
                    alarm(20);  // a child that hangs ends, and the test fails
                    std::atomic<int> runs{0};
                    for (int i = 0; i < 50; ++i) OnCores(8, [&](int) { ++runs; });
                    _exit(runs.load() == 400 ? 0 : 1);
                }
                forked = true;
            }
            while (!forked.load()) {
            }
        });
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": the child hung or died";
        ASSERT_EQ(0, WEXITSTATUS(status)) << "round " << round;
    }
}

}  // namespace
}  // namespace velmora
