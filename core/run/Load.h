// Reading a run's inputs into OldList and NewList, and cleaning them where
// the request asks: the part of a start before the comparison.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/list/EntryReader.h"
#include "core/run/Request.h"

namespace velmora {

// How far the reading has come, for the display: bytes of all the inputs.
// Written by the reading threads, read by any.
struct ReadProgress {
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
};

// How the old list's index is built once the old data is read: a copy of
// its words (the list is read after the run), in the list's own memory, or
// after cleaning.
enum class OldIndex { kCopy, kInListMemory, kAfterCleaning };

// Reads the old files on a thread of their own while the new file is read,
// then hands them over in their order: a failing old file leaves NewList
// untouched; a failing new file after good old ones leaves OldList loaded.
// Where none of the old files exists, OldList stays as it was, and NewList
// where the new file does not. Then the extra entries join NewList. Records
// each input read in `report`, and the bytes read in `progress`. Where
// StopRequested is set, ends the reading within a piece of a file with
// ReadStopped (core/list/EntryReader.h), each
// list whose reading it ended as it was, its count in `report` -1. Raises
// the errors of reading.
void LoadInputs(const RunRequest& request, OldIndex oldIndex, RunReport& report,
                ReadProgress& progress);

// The extra entries, the file's then the text box's, each one line;
// records the extra file read in `report`. Without `withFile`, the text
// box's alone: the caller reads the file.
std::vector<std::string> ExtraLines(const RunRequest& request, RunReport& report,
                                    bool withFile = true);

// Cleans both lists at once, each on a thread of its own, then builds the
// old list's index as `oldIndex` says (a copy or in its own memory);
// records the counts in `report`.
void CleanInputs(OldIndex oldIndex, RunReport& report);

}  // namespace velmora
