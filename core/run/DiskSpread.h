// Spreading a run's inputs into their partitions (core/run/Partitions.h): each
// file a batch at a time on every core, and, where numbers are cleaned, the
// new list once more by its entries' clean forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/run/DiskRun.h"
#include "core/run/Partitions.h"

namespace velmora {

// The input file at `path` spread into `parts` by `bounds`: gives how it was
// read, and adds its entries to `count`. Where `cleaned` is given, each entry
// goes as its clean form (core/run/Clean.h), and those cleaning changed are
// added to it. Raises as the reading does; a stop raises ReadStopped.
InputRead SpreadFile(const std::string& path, const Collation& rule, const Splitters& bounds,
                     const DiskRunSettings& settings, PartitionFiles& parts, int64_t& count,
                     ReadProgress& progress, int64_t* cleaned = nullptr);

// What the new list's second spreading found: its distinct entries as read,
// those of them cleaning changed, and how many of them each partition was
// given.
struct CleanSpread {
    int64_t distinct = 0, cleaned = 0;
    std::vector<int64_t> given;
};

// The new list spread as read, in `raw`, spread again into `into` by
// `bounds` as the run in memory cleans it: each raw partition made distinct
// as the new list is (the first spelling read kept), then each entry as its
// clean form, in that order, so that of entries cleaning made equal the
// first in the raw list's order is kept. A stop raises ReadStopped.
CleanSpread SpreadCleaned(PartitionFiles& raw, const std::shared_ptr<const Collation>& rule,
                          const Splitters& bounds, const DiskRunSettings& settings,
                          PartitionFiles& into);

}  // namespace velmora
