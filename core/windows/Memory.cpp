// Page advice on Windows: none is asked for; the pages come on first touch.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdint>

#include "core/base/Buffer.h"

namespace velmora {

void AdviseHugePages(void*, size_t) {}

bool MakePresent(void*, size_t) { return false; }

// The heap's pages stay committed until the block is freed.
void ReleasePages(void*, size_t) {}
void ReleaseFreedMemory() {}

namespace {

// A job the process runs in (a container, a harness, a sandbox) may limit
// what it commits: past that, allocations fail whatever the machine has.
// The process's own commit counts against it, and for a limit on the whole
// job, the most the job has committed (its members' present commit is not
// told), so that the figure errs low.
void WithinJob(MemoryFigures& m) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                   nullptr))
        return;
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    uint64_t limit = UINT64_MAX;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) limit = job.ProcessMemoryLimit;
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) limit = std::min<uint64_t>(limit, job.JobMemoryLimit);
    if (limit == UINT64_MAX) return;
    PROCESS_MEMORY_COUNTERS_EX used{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&used), sizeof used))
        used.PrivateUsage = 0;
    uint64_t committed = used.PrivateUsage;
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)
        committed = std::max<uint64_t>(committed, job.PeakJobMemoryUsed);
    m.total = std::min(m.total, limit);
    m.free = std::min<uint64_t>(m.free, limit > committed ? limit - committed : 0);
}

}  // namespace

MemoryFigures MachineMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return {};
    // What can still be committed bounds it too: past that, allocations fail
    // however much is in use elsewhere.
    MemoryFigures m{status.ullTotalPhys, std::min(status.ullAvailPhys, status.ullAvailPageFile)};
    WithinJob(m);
    return m;
}

}  // namespace velmora
