// Sharing one step's work between the cores this process may run on: in
// parts, one for each (OnCores), or as two tasks at once (OnTwoCores), each
// of which may share its own work again.
#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace velmora {

// Threads kept for the steps shared between cores: starting a thread for
// each step costs much under Wine (milliseconds), and a thread that ends
// runs its thread_local destructors, which MinGW gets wrong. Tasks wait in
// one queue; whoever waits for its own tasks runs those still queued, so
// a task may share its work again without the pool running short.
class CorePool {
  public:
    // Runs part(0) here and the others as the pool's threads come free,
    // and waits for all; the exception of the first part in their order
    // that failed comes out here.
    static void Run(int parts, const std::function<void(int)>& part);
};

// Runs f here and g beside it, on the pool; an exception from either comes
// out here.
template <typename F, typename G>
void OnTwoCores(F f, G g) {
    CorePool::Run(2, [&](int k) { k == 0 ? f() : g(); });
}

// Runs the first task here and each other one on a thread of its own (after
// the first, here, where no thread can be had), and waits for all; the
// exception of the first task in their order that failed comes out here.
// For tasks that wait on the system (writing files), not for the pool.
inline void AllAtOnce(const std::vector<std::function<void()>>& tasks) {
    std::vector<std::exception_ptr> failed(tasks.size());
    auto run = [&](size_t i) {
        try {
            tasks[i]();
        } catch (...) {
            failed[i] = std::current_exception();
        }
    };
    // Memory first, so that nothing can fail while a helper runs unjoined.
    std::vector<std::thread> helpers;
    helpers.reserve(tasks.size());
    std::vector<size_t> here;
    here.reserve(tasks.size());
    here.push_back(0);
    for (size_t i = 1; i < tasks.size(); ++i) {
        try {
            helpers.emplace_back(run, i);
        } catch (...) {
            here.push_back(i);
        }
    }
    for (size_t i : here) run(i);
    for (std::thread& t : helpers) t.join();
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

// The processors this process may run on (its affinity where it is set);
// 0 where the system does not say. One per platform.
int AvailableCores();

// The threads a step may share its work between: the processors this
// process may run on, once, at the first call; at least four, as on fewer
// processors more parts than processors even out their unequal lengths.
inline int CoreCount() {
    static const int count = [] {
        int n = AvailableCores();
        return n <= 0 ? 2 : std::max(n, 4);
    }();
    return count;
}

// Runs part(0) to part(parts - 1) at once, on the pool (one part here).
template <typename F>
void OnCores(int parts, F part) {
    CorePool::Run(parts, [&](int k) { part(k); });
}

// Zeroes fresh memory of `bytes` at `p` on every core at once, where it is
// large: its first touches cost most, the system's without huge pages most
// of all, and they are then shared.
inline void TouchOnCores(void* p, size_t bytes) {
    if (bytes < (size_t{4} << 20)) return;
    int parts = CoreCount();
    char* begin = static_cast<char*>(p);
    OnCores(parts, [&](int k) {
        std::memset(begin + bytes * k / parts, 0, bytes * (k + 1) / parts - bytes * k / parts);
    });
}

}  // namespace velmora
