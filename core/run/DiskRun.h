// Comparing inputs larger than memory through the disk: both lists spread
// into partitions in temporary files (core/run/Partitions.h), then compared
// one partition at a time in memory, each answer written partition after
// partition: byte for byte what the run in memory writes, with the same
// report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/run/Load.h"
#include "core/run/Request.h"

namespace velmora {

struct DiskRunSettings {
    std::string folder;  // where the temporary files go
    // Whether the run's owner is going (the window closing): the run then
    // ends with ReadStopped, every output as it was, as the run in memory
    // writes nothing then.
    std::function<bool()> abandoned;
    int partitions = 64;
    uint64_t batchBytes = uint64_t{64} << 20;  // of a file read at a time
    size_t bufferBytes = size_t{1} << 20;      // written to a partition at a time
};

// The budget a run keeps where none is asked for: half the memory the
// process may take, and no more than is free now but never below an eighth
// of it; 0 (no limit) where the system does not tell.
uint64_t DefaultMemoryBudget();

// The size of the file at `path`; 0 where there is none or it cannot be
// opened (reading it then raises the error).
uint64_t InputBytes(const std::string& path);

// About how much memory the run in memory takes for `request`'s inputs: two
// times their bytes, as measured for every shape of entry (three where
// numbers are cleaned), and a little more.
uint64_t MemoryNeeded(const RunRequest& request);
// Whether `request` goes through the disk: it has a budget its inputs need
// more than.
bool GoesThroughDisk(const RunRequest& request);
// The partitions, batches and buffers that keep the run within the budget.
DiskRunSettings SettingsFor(const RunRequest& request);

// Runs `request` through temporary files in `settings.folder`, every one
// of them gone again by the end, whatever the ending. Reads the inputs and
// reports them as LoadInputs does, raising its errors. A stop (StopRequested)
// while the inputs are spread raises ReadStopped with every output as it
// was; one while they are compared keeps the partitions compared.
// `spread`, where given, is told once the inputs are spread: what was read,
// with the new entries counted as spread (not yet as distinct), for the
// progress of the comparison.
void CompareThroughDisk(const RunRequest& request, const DiskRunSettings& settings,
                        RunReport& report, ReadProgress& progress,
                        const std::function<void(const RunReport&)>& spread = {});

}  // namespace velmora
