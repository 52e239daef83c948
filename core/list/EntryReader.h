// Reading a number file into a store, each file in its own encoding: one
// streaming pass over 1 MiB chunks through the line splitter
// (core/list/LineSplitter.h), so the file's text is never held whole. 8-bit text
// is read as UTF-8 first; where lines show that it may not be, the file is
// read again in its code page, each line's evidence weighed meanwhile
// (core/text/EncodingEvidence.h), and, where that shows UTF-8 or both, once more
// as that. Code-page text and UTF-16 (which its head shows, marked or not) are
// decoded to the kept form a run of whole lines at a time, UTF-16's lines
// ending at its 16-bit units CR, LF and NUL.
//
// Any thread may read a file; what it gives is its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/list/EntryStore.h"
#include "core/list/TextsToRank.h"
#include "core/text/CodePage.h"
#include "core/text/TextEncoding.h"
#include "core/text/TextFile.h"

namespace velmora {

// How another thread follows a file's reading: `bytesRead`, where given,
// grows by each piece read (a file read again counts again); `stop`, once
// set, ends the reading with ReadStopped before the next piece.
struct ReadWatch {
    std::atomic<uint64_t>* bytesRead = nullptr;
    const std::atomic<bool>* stop = nullptr;
};
struct ReadStopped {};

struct EntriesRead {
    // Every line's word in the file's order; with `textsApart`, the packed
    // ones alone, the text entries in `texts`, as a sorted build takes them,
    // and the store writes the texts' length bytes.
    EntryStore store;
    TextsToRank texts;
    // What the file was read as.
    TextEncoding encoding;
    // With `textsApart`, maybe: the ID-with-X words (ID card numbers ending
    // in X or x) apart from the store's, in the file's order.
    std::vector<uint64_t> idsWithX;
    // How many lines hold bytes their encoding does not decode, kept as
    // they are.
    uint64_t escapedLines = 0;
};

// Every line of the file at `path`, decoded by its own encoding
// (ParseNumberText tells how); raises EFOpenError when the file cannot be
// read, ENotText when its head shows it is not text (core/text/FileKind.h), and
// EOutOfMemory. `packing`: what the store is to pack beside digits.
EntriesRead ReadEntries(const std::string& path, const LocaleSettings& locale, bool textsApart,
                        packed::Packing packing, const ReadWatch& watch = {});

// Where a file may be larger than memory, it is read a batch at a time:
// `take` is given each batch's entries in the file's order (words of a
// store that keeps texts in place, as ReadEntries gives without
// `textsApart`), to move out what it keeps before it returns. Where a
// reading of 8-bit text gives up for another (it turns out not to be UTF-8),
// `restart` comes first: what earlier batches gave is to be dropped. A batch
// holds about `bytes` of the file, or more where one line is longer.
struct EntryBatches {
    uint64_t bytes = uint64_t{64} << 20;
    std::function<void()> restart;
    std::function<void(EntriesRead&)> take;
};

// What a file was read as: its encoding, and how many of its lines hold
// bytes that encoding does not decode.
struct FileReadAs {
    TextEncoding encoding;
    uint64_t escapedLines = 0;
};

// Reads the file at `path` as ReadEntries does, each entry the same, in
// batches; raises as ReadEntries does.
FileReadAs ReadEntriesInBatches(const std::string& path, const LocaleSettings& locale,
                                packed::Packing packing, const EntryBatches& batches,
                                const ReadWatch& watch = {});

// The lines of an already split text, kept in a store in their order; the
// store writes the texts' length bytes where `lengthBytes` says so.
EntryStore StoreLines(const NumberText& text, packed::Packing packing, bool lengthBytes = false);

// How much ReadEntries reads at a time (1 MiB); tests make it small so that
// chunk ends cut lines and CR LF pairs.
void SetLoadChunkSize(size_t bytes);
// How many bytes of a file make a piece read on a core of its own (8 MiB),
// and at most how many pieces a file is cut into (0: one for each core);
// tests make them small and choose the count.
void SetPieceSize(uint64_t bytes, int mostPieces = 0);

}  // namespace velmora
