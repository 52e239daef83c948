// The answers of a run through the disk, written partition after partition:
// each in the encoding the run in memory chooses, which the inputs settle, or
// else the answer's own entries, which then wait in temporary files until
// every partition is compared.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/list/StringList.h"
#include "core/run/Partitions.h"
#include "core/run/Request.h"

namespace velmora::disk {

// Where an answer goes, in which encoding, and whether that encoding is
// settled. A run stopped before the end has no gone entries: they wait,
// unless they go to a file that can be cut back (TakeBackWritten).
struct Answer {
    const OutputTarget* target = nullptr;
    TextEncoding encoding;
    bool settled = true, waits = false;
    std::unique_ptr<PartitionFiles> waiting;
    int carried = 0b111;  // which of the candidate encodings carry it all
    int fd = -1;
    std::vector<std::string> files;  // as written: the file, or its parts
};

// Whether `wanted` surely carries every entry read from a file as `read`:
// its own encoding again, nothing kept escaped.
bool CarriesAll(const InputRead& read, const TextEncoding& wanted);

// Partition `p`'s part of the answer: written, or kept waiting.
void Write(Answer& answer, const TStringList& list, int p);
// The waiting entries, or none (`none`: what an answer that does not wait
// wrote is taken back), in the first encoding that carries them all, as
// TStringList::WritableEncoding would choose; an answer in parts (a split) then as its parts, each
// replaced once complete.
void WriteWaiting(Answer& answer, bool none);
// Runs `body` with each asked answer's descriptor open, its mark written
// where its encoding is settled: a file replaced as one step once `body`
// ends, or the caller's descriptor.
void WithOutputs(const std::vector<Answer*>& answers, const std::function<void()>& body);

}  // namespace velmora::disk
