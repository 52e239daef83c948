#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/base/CorePool.h"

namespace velmora {
namespace {

// Steps share their work again from inside a part, as the sorted build
// does: every part runs exactly once, at every depth, however many parts
// there are beside the pool's threads.
TEST(CorePool, PartsSharedAgainFromInsidePartsEachRunOnce) {
    for (int outer : {1, 2, 3, 8, 17}) {
        std::vector<std::atomic<int>> runs(outer * 4 * 2);
        OnCores(outer, [&](int i) {
            OnCores(4, [&](int j) {
                OnTwoCores([&] { ++runs[(i * 4 + j) * 2]; }, [&] { ++runs[(i * 4 + j) * 2 + 1]; });
            });
        });
        for (size_t k = 0; k < runs.size(); ++k)
            ASSERT_EQ(1, runs[k].load()) << outer << " parts, leaf " << k;
    }
}

// A part that fails: the others still run to their end, and the first
// failure in the parts' order comes out.
TEST(CorePool, TheFirstFailureInOrderComesOutOnceAllHaveRun) {
    std::vector<std::atomic<int>> runs(6);
    try {
        OnCores(6, [&](int k) {
            ++runs[k];
            if (k == 2 || k == 4) throw std::runtime_error("part " + std::to_string(k));
        });
        FAIL() << "no failure came out";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("part 2", e.what());
    }
    for (int k = 0; k < 6; ++k) EXPECT_EQ(1, runs[k].load()) << "part " << k;
    // And the pool serves on.
    std::atomic<int> after{0};
    OnCores(5, [&](int) { ++after; });
    EXPECT_EQ(5, after.load());
}

// Several threads share steps at once, as the two loads do.
TEST(CorePool, ManyCallersAtOnce) {
    std::vector<std::thread> callers;
    std::vector<long> sums(4, 0);
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 200; ++round) {
                std::vector<long> part(7, 0);
                OnCores(7, [&](int k) { part[k] = k + round; });
                for (long v : part) sums[c] += v;
            }
        });
    for (std::thread& t : callers) t.join();
    long expected = 0;
    for (int round = 0; round < 200; ++round) expected += 21 + 7 * round;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(expected, sums[c]) << "caller " << c;
}

}  // namespace
}  // namespace velmora
