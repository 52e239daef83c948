#include "core/BothCores.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

namespace velmora {
namespace {

struct Group {
    const std::function<void(int)>* part;
    std::vector<std::exception_ptr> failed;
    // Parts not yet done, and their end told under the lock, so that the
    // waiter cannot let the group go while a part still touches it.
    std::mutex mutex;
    std::condition_variable done;
    int left;
};

struct Task {
    Group* group;
    int k;
};

void RunTask(const Task& t) {
    try {
        (*t.group->part)(t.k);
    } catch (...) {
        t.group->failed[t.k] = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(t.group->mutex);
    if (--t.group->left == 0) t.group->done.notify_all();
}

class Pool {
  public:
    Pool() {
        for (int i = 1; i < CoreCount(); ++i) {
            try {
                std::thread([this] { Serve(); }).detach();
            } catch (const std::system_error&) {
                break;  // fewer helpers; waiters run the tasks themselves
            }
        }
    }

    void Push(Task t) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(t);
        }
        ready_.notify_one();
    }

    bool TryPop(Task& t) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return false;
        t = queue_.front();
        queue_.pop_front();
        return true;
    }

    Pool* earlier = nullptr;  // the pool of the parent of fork(), if any

  private:
    void Serve() {
        for (;;) {
            Task t;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty(); });
                t = queue_.front();
                queue_.pop_front();
            }
            RunTask(t);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> queue_;
};

// Never destroyed: its threads wait for tasks until the process ends. A
// child of fork() has none of them, so it makes a pool of its own, which
// keeps the one it left behind.
std::atomic<Pool*> current{nullptr}, leftByFork{nullptr};
std::mutex making;

Pool& ThePool() {
    if (Pool* p = current.load(std::memory_order_acquire)) return *p;
    std::lock_guard<std::mutex> lock(making);
    Pool* p = current.load(std::memory_order_relaxed);
    if (p == nullptr) {
        static const bool watched = pthread_atfork(nullptr, nullptr, [] {
                                        leftByFork.store(current.exchange(nullptr));
                                    }) == 0;
        (void)watched;
        p = new Pool;
        p->earlier = leftByFork.exchange(nullptr);
        current.store(p, std::memory_order_release);
    }
    return *p;
}

}  // namespace

void CorePool::Run(int parts, const std::function<void(int)>& part) {
    if (parts <= 1) {
        if (parts == 1) part(0);
        return;
    }
    Pool& pool = ThePool();
    Group group;
    group.part = &part;
    group.failed.resize(parts);
    group.left = parts;
    // Parts that cannot be queued run here; the queued ones are waited for
    // whatever happens.
    int queued = 1;
    try {
        for (; queued < parts; ++queued) pool.Push({&group, queued});
    } catch (...) {
    }
    RunTask({&group, 0});
    for (int k = queued; k < parts; ++k) RunTask({&group, k});
    // Queued parts, this group's or others', run here while any wait.
    for (Task t;;) {
        {
            std::lock_guard<std::mutex> lock(group.mutex);
            if (group.left == 0) break;
        }
        if (pool.TryPop(t)) {
            RunTask(t);
            continue;
        }
        std::unique_lock<std::mutex> lock(group.mutex);
        group.done.wait(lock, [&] { return group.left == 0; });
        break;
    }
    for (const std::exception_ptr& e : group.failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace velmora
