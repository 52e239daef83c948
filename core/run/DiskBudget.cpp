#include <algorithm>

#include "core/base/Buffer.h"
#include "core/run/DiskRun.h"
#include "core/text/ScratchFile.h"
#include "core/text/TextFile.h"

namespace velmora {

uint64_t InputBytes(const std::string& path) {
    try {
        return FileExists(path) ? InputFile(path).Size() : 0;
    } catch (const Exception&) {
        return 0;
    }
}

uint64_t DefaultMemoryBudget() {
    MemoryFigures m = MachineMemory();
    if (m.total == 0) return 0;
    // What is free is a guess (caches give room back): never below an
    // eighth, so that a busy moment never means a budget of nothing.
    return std::min(m.total / 2, std::max(m.free, m.total / 8));
}

uint64_t MemoryNeeded(const RunRequest& request) {
    uint64_t bytes =
        InputBytes(request.oldPath) + InputBytes(request.newPath) + request.extraText.size();
    for (const std::string& path : request.moreOldPaths) bytes += InputBytes(path);
    if (request.extraFile && request.extraFile->fd < 0)
        bytes += InputBytes(request.extraFile->path);
    // Cleaning makes each list again.
    return (request.clean ? 3 : 2) * bytes + (uint64_t{16} << 20);
}

bool GoesThroughDisk(const RunRequest& request) {
    if (request.memoryBudget == 0) return false;
    return MemoryNeeded(request) > request.memoryBudget;
}

DiskRunSettings SettingsFor(const RunRequest& request) {
    DiskRunSettings s;
    s.folder = request.temporaryFolder.empty() ? SystemTemporaryFolder() : request.temporaryFolder;
    const uint64_t budget = std::max<uint64_t>(request.memoryBudget, 1 << 16);
    // A partition's two lists in memory take about what the run in memory
    // takes for them, and two partitions are held at once (the next one is
    // read while this one is compared): a quarter of the budget each, the
    // rest for the buffers and a batch.
    uint64_t need = MemoryNeeded(request);
    s.partitions = static_cast<int>(std::clamp<uint64_t>(4 * need / budget + 1, 2, 4096));
    // Each partition holds a file open for each list and each waiting
    // answer: within what the process may open, the rest left for others.
    s.partitions = std::max(2, std::min(s.partitions, (MostOpenFiles() - 64) / 5));
    // Every partition's buffer of both lists (and, where numbers are
    // cleaned, of the new list spread again), and a batch being spread
    // (about two and a half times its bytes), within the rest.
    const uint64_t lists = request.clean ? 3 : 2;
    s.bufferBytes = static_cast<size_t>(std::clamp<uint64_t>(
        budget / (8 * lists * static_cast<uint64_t>(s.partitions)), 4096, 1 << 20));
    // Two batches at once, one of each list.
    s.batchBytes = std::max<uint64_t>(budget / 12, 1 << 12);
    return s;
}

}  // namespace velmora
