#include "core/base/CorePool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace velmora {
namespace {

// One call's parts. `left` is the pool's to guard: the group lives on the
// caller's stack, so nothing of it may be touched once the caller has seen
// its last part done, not even a lock of its own.
struct Group {
    const std::function<void(int)>* part;
    std::vector<std::exception_ptr> failed;
    int left;
};

struct Task {
    Group* group;
    int k;
};

class Pool {
  public:
    Pool() {
        for (int i = 1; i < CoreCount(); ++i) {
            try {
                std::thread([this] { Serve(); }).detach();
            } catch (...) {
                break;  // fewer helpers; waiters run the tasks themselves
            }
        }
    }

    void Push(Task t) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(t);
        }
        changed_.notify_all();
    }

    // Runs task `t` here, then tells its group.
    void RunTask(const Task& t) {
        try {
            (*t.group->part)(t.k);
        } catch (...) {
            t.group->failed[t.k] = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --t.group->left;
        }
        changed_.notify_all();
    }

    // Until every part of `group` is done, runs its queued parts. Never
    // another caller's: a long part of another list's step, taken while
    // waiting, would hold this caller back until it ended, and so both.
    void Finish(Group& group) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (group.left > 0) {
            auto own = std::find_if(queue_.begin(), queue_.end(),
                                    [&](const Task& t) { return t.group == &group; });
            if (own == queue_.end()) {
                changed_.wait(lock);
                continue;
            }
            Task t = *own;
            queue_.erase(own);
            lock.unlock();
            RunTask(t);
            lock.lock();
        }
    }

    Pool* earlier = nullptr;  // the pool of the parent of fork(), if any

  private:
    void Serve() {
        for (;;) {
            Task t;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return !queue_.empty(); });
                t = queue_.front();
                queue_.pop_front();
            }
            RunTask(t);
        }
    }

    // The pool is never destroyed, so these outlive every group.
    std::mutex mutex_;
    std::condition_variable changed_;  // a task queued or a part done
    std::deque<Task> queue_;
};

// Never destroyed: its threads wait for tasks until the process ends. A
// child of fork() has none of them, so it makes a pool of its own, which
// keeps the one it left behind; a child forked from inside a part would
// still wait for the parts of the parent's pool.
std::atomic<Pool*> current{nullptr}, leftByFork{nullptr};
std::mutex making;
const bool watchingForks = pthread_atfork([] { making.lock(); }, [] { making.unlock(); },
                                          [] {
                                              leftByFork.store(current.exchange(nullptr));
                                              making.unlock();
                                          }) == 0;

Pool& ThePool() {
    if (Pool* p = current.load(std::memory_order_acquire)) return *p;
    std::lock_guard<std::mutex> lock(making);
    Pool* p = current.load(std::memory_order_relaxed);
    if (p == nullptr) {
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
    Group group{&part, std::vector<std::exception_ptr>(parts), parts};
    // Parts that cannot be queued run here; the queued ones are waited for
    // whatever happens.
    int queued = 1;
    try {
        for (; queued < parts; ++queued) pool.Push({&group, queued});
    } catch (...) {
    }
    pool.RunTask({&group, 0});
    for (int k = queued; k < parts; ++k) pool.RunTask({&group, k});
    pool.Finish(group);
    for (const std::exception_ptr& e : group.failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace velmora
