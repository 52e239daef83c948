// Sharing one step's work between the two cores of the machines Velmora
// runs on.
#pragma once

#include <exception>
#include <system_error>
#include <thread>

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

}  // namespace velmora
