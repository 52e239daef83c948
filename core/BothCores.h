// Sharing one step's work between cores: two for most steps, as many as the
// machine has (up to eight) where the work splits evenly.
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {

// Runs f here and g on a second thread, or g after f where no thread can be
// had; an exception from either comes out here.
template <typename F, typename G>
void OnBothCores(F f, G g) {
    std::exception_ptr failed;
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                g();
            } catch (...) {
                failed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        f();
        g();
        return;
    }
    try {
        f();
    } catch (...) {
        helper.join();
        throw;
    }
    helper.join();
    if (failed) std::rethrow_exception(failed);
}

// Runs the first task here and each other one on a thread of its own (after
// the first, here, where no thread can be had), and waits for all; the
// exception of the first task in their order that failed comes out here.
inline void AllAtOnce(const std::vector<std::function<void()>>& tasks) {
    std::vector<std::exception_ptr> failed(tasks.size());
    auto run = [&](size_t i) {
        try {
            tasks[i]();
        } catch (...) {
            failed[i] = std::current_exception();
        }
    };
    // Room first, so that nothing can fail while a helper runs unjoined.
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

// The threads a step may share its work between: the machine's cores, at
// most eight.
inline int CoreCount() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : static_cast<int>(std::min(n, 8u));
}

// Runs part(0) here and part(1) to part(parts - 1) each on a thread of its
// own, as AllAtOnce does.
template <typename F>
void OnCores(int parts, F part) {
    std::vector<std::function<void()>> tasks;
    tasks.reserve(parts);
    for (int i = 0; i < parts; ++i) tasks.push_back([&part, i] { part(i); });
    AllAtOnce(tasks);
}

}  // namespace velmora
