// The processors this process may run on: its affinity mask, which a job or
// start /affinity narrows.
#include <windows.h>

#include <bit>
#include <thread>

#include "core/base/CorePool.h"

namespace velmora {

int AvailableCores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<unsigned long long>(process));
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace velmora
