// The processors this process may run on: its affinity, which taskset, a
// container or a job's limits narrow.
#include <sched.h>

#include <thread>

#include "core/base/CorePool.h"

namespace velmora {

int AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace velmora
