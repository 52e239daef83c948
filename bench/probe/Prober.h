// Times how long the window leaves a posted task waiting: from a thread of
// its own, posts a probe to the window's thread every 10 ms and records how
// long each waits to run, until the run has completed. A benchmark's tool,
// not a test.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::bench {

class Prober {
  public:
    using Clock = std::chrono::steady_clock;
    // `post` runs a task on the window's thread later; `done`, asked there
    // after each probe, says the run has completed; `finish` then ends the
    // window's message loop.
    Prober(std::function<void(std::function<void()>)> post, std::function<bool()> done,
           std::function<void()> finish)
        : post_(std::move(post)), done_(std::move(done)), finish_(std::move(finish)) {}
    ~Prober() {
        if (thread_.joinable()) thread_.join();
    }

    void Start() {
        started_ = Clock::now();
        thread_ = std::thread([this] { Probe(); });
    }

    // Once the message loop has ended: the figures, on one line.
    void Report(const char* what) {
        if (thread_.joinable()) thread_.join();
        std::vector<double> w = waits_;
        std::sort(w.begin(), w.end());
        double longest = w.empty() ? 0 : w.back();
        double p99 = w.empty() ? 0 : w[std::min(w.size() - 1, w.size() * 99 / 100)];
        std::printf("%s: %zu probes over %.2f s, longest wait %.1f ms, 99th percentile %.1f ms\n",
                    what, w.size(), std::chrono::duration<double>(ended_ - started_).count(),
                    longest, p99);
    }

  private:
    // A mutex and a condition rather than std::atomic::wait, whose
    // emulation where the system has no futex (mingw-w64's) may miss a wake.
    void Probe() {
        while (!stopped_.load()) {
            bool answered = false;
            Clock::time_point posted = Clock::now();
            post_([&, posted] {
                waits_.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
                if (done_()) {
                    ended_ = Clock::now();
                    stopped_ = true;
                    finish_();
                }
                std::lock_guard<std::mutex> lock(mutex_);
                answered = true;
                answer_.notify_one();
            });
            std::unique_lock<std::mutex> lock(mutex_);
            answer_.wait(lock, [&] { return answered; });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::function<void(std::function<void()>)> post_;
    std::function<bool()> done_;
    std::function<void()> finish_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable answer_;
    std::atomic<bool> stopped_{false};
    std::vector<double> waits_;  // written on the window's thread only
    Clock::time_point started_, ended_;
};

}  // namespace velmora::bench
