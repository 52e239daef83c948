// The reading of one file into one store (core/list/EntryReader.h): the head
// first, which tells a marked encoding, then the rest, once or, where 8-bit
// text turns out not to be UTF-8, again (as much as three times). The passes and what decides
// between them are in EntryReader.cpp; a pass's pieces, each read on a core of its own and joined,
// in FileReadingPieces.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/list/EntryReader.h"
#include "core/list/LineSplitter.h"
#include "core/text/EncodingEvidence.h"

namespace velmora {

// How much a pass reads at a time, how many bytes make a piece, and at most
// how many pieces a file is cut into (0: one for each core).
struct ReadingSizes {
    size_t chunk = size_t{1} << 20;
    uint64_t piece = uint64_t{8} << 20;
    int mostPieces = 0;
};
ReadingSizes& FileReadingSizes();

class FileReading {
  public:
    FileReading(const std::string& path, const LocaleSettings& locale, bool textsApart,
                packed::Packing packing, const ReadWatch& watch,
                const EntryBatches* batches = nullptr)
        // The head holds at least what the UTF-16 test looks at.
        : path_(path),
          watch_(watch),
          locale_(locale),
          textsApart_(textsApart),
          packing_(packing),
          bufferSize_(std::max<size_t>(FileReadingSizes().chunk, size_t{1} << 16)),
          buffer_(new char[bufferSize_]),
          batches_(batches) {}

    EntriesRead Read();

  private:
    // How the bytes are taken: as UTF-8, in the code page (weighing each
    // line's evidence meanwhile), line by line, or as the UTF-16 its head
    // shows.
    enum class Pass { kUtf8, kCodePage, kLineByLine, kUtf16 };
    // Ill-formed lines a first reading as UTF-8 takes before it gives up.
    static constexpr size_t kIllFormedLooked = 16;

    // What one piece of the file gave: its lines, and what reading them
    // showed.
    struct PieceRead {
        EntryStore store;
        TextsToRank texts;
        std::vector<uint64_t> idsWithX;
        bool notUtf8 = false, sawHighByte = false, sawUtf8 = false;
        uint64_t illFormedLines = 0, escaped = 0;
        std::vector<LineSplitter::IllFormed> illFormed;
        LineEvidence evidence;
    };

    LineEvidence SeenAsUtf8() const;
    bool MayBePassingForUtf8(const TextEncoding& read) const;

    // read(), watched: the stop looked at before, the bytes counted after.
    template <typename Read>
    size_t Watched(Read read) {
        if (watch_.stop != nullptr && watch_.stop->load(std::memory_order_relaxed))
            throw ReadStopped{};
        size_t n = read();
        if (watch_.bytesRead != nullptr) watch_.bytesRead->fetch_add(n, std::memory_order_relaxed);
        return n;
    }
    size_t ReadSome(char* into, size_t want) {
        return Watched([&] { return file_->Read(into, want); });
    }
    size_t ReadSomeAt(char* into, size_t want, uint64_t offset) {
        return Watched([&] { return file_->ReadAt(into, want, offset); });
    }

    void Open();
    std::optional<EntriesRead> ReadPass(const std::optional<TextEncoding>& marked, Pass pass,
                                        size_t illFormedLimit = LineSplitter::kNoLimit);
    template <typename Next>
    void ReadPiece(PieceRead& read, Pass pass, const std::optional<TextEncoding>& marked,
                   size_t illFormedLimit, uint64_t pieceBytes, bool last, Next next);
    // What a pass's pieces showed is summed from StartTally on, in the
    // file's order; Tally is false where a piece was not UTF-8 or, with those
    // before, more than `illFormedLimit` lines were ill-formed.
    void StartTally();
    bool Tally(std::vector<PieceRead>& pieces, size_t illFormedLimit);
    // The pieces' stores and texts to rank as one, in their order.
    EntriesRead JoinedStores(std::vector<PieceRead>& pieces);
    // `read` itself, or, where the file is read in batches, an empty one
    // once `read` is handed over.
    EntriesRead Handed(EntriesRead read);
    // `read` with what the pass's tally says it was read as.
    EntriesRead Finished(EntriesRead read, Pass pass,
                         const std::optional<TextEncoding>& marked) const;
    TextEncoding EncodingOfPass(Pass pass, const std::optional<TextEncoding>& marked,
                                bool sawHighByte, bool escapedSome) const;

    const std::string& path_;
    const ReadWatch& watch_;
    const LocaleSettings& locale_;
    bool textsApart_;
    packed::Packing packing_;
    const size_t bufferSize_;
    std::unique_ptr<char[]> buffer_;
    std::optional<InputFile> file_;
    size_t got_ = 0;
    size_t headSize_ = 0;  // what Open read; the whole file where that is its size
    // What the last pass found: the first ill-formed lines of a reading as
    // UTF-8, each line's evidence in the code page's.
    std::vector<LineSplitter::IllFormed> illFormed_;
    bool sawUtf8_ = false;
    LineEvidence evidence_;
    struct {
        bool sawHighByte = false;
        uint64_t illFormedLines = 0, escaped = 0;
    } tally_;
    bool utf8Majority_ = true;
    // Where the file is read in batches rather than whole.
    const EntryBatches* batches_ = nullptr;
};

}  // namespace velmora
