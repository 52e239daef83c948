#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/CorePool.h"
#include "core/list/FileRanges.h"
#include "core/list/FileReading.h"

namespace velmora {
namespace {

// Where a pass finds line ends: in the units of the UTF-16 the head shows,
// or in bytes.
LineUnits UnitsOfPass(bool utf16, const std::optional<TextEncoding>& marked) {
    if (!utf16) return {};
    return LineUnits::Utf16(marked->form == TextEncoding::Form::Utf16BE);
}

}  // namespace

// Hands on the bytes of a pass that decodes them a run of whole lines at a
// time: the line a read cuts, and in UTF-16 the unit, waits for the rest.
template <typename Lines>
class WholeLines {
  public:
    WholeLines(LineUnits units, Lines lines) : units_(units), lines_(lines) {}

    // `atEnd`: the piece ends with `bytes`, a last line without its end.
    void Add(std::string_view bytes, bool atEnd) {
        const size_t w = units_.width;
        if (!pending_.empty()) {
            // The line carried over, through its end, a cut unit first made whole.
            size_t cut = std::min(bytes.size(), (w - pending_.size() % w) % w);
            pending_.append(bytes.substr(0, cut));
            bytes.remove_prefix(cut);
            size_t through = 0;
            if (pending_.size() % w != 0 || !units_.EndsAt(pending_.data() + pending_.size() - w)) {
                size_t end = units_.FirstEnd(bytes.data(), bytes.size());
                if (end == bytes.size() && !atEnd) {
                    pending_.append(bytes);
                    return;
                }
                through = std::min(bytes.size(), end + w);
            }
            pending_.append(bytes.substr(0, through));
            bytes.remove_prefix(through);
            lines_(std::string_view(pending_), atEnd && bytes.empty());
            pending_.clear();
        }
        size_t whole = atEnd ? bytes.size() : units_.PastLastEnd(bytes.data(), bytes.size());
        lines_(bytes.substr(0, whole), atEnd);
        pending_.assign(bytes.substr(whole));
    }

  private:
    LineUnits units_;
    Lines lines_;
    std::string pending_;
};

// Reads one piece into `read`: `next` points its argument at the next
// bytes and says how many, 0 at the piece's end. `last`: the piece ends
// the file.
template <typename Next>
void FileReading::ReadPiece(PieceRead& read, Pass pass, const std::optional<TextEncoding>& marked,
                            size_t illFormedLimit, uint64_t pieceBytes, bool last, Next next) {
    read.store = EntryStore(packing_);
    if (textsApart_) read.store.WriteLengthBytes();
    LineSplitter splitter(
        read.store, textsApart_, static_cast<size_t>(pieceBytes),
        pass == Pass::kUtf8 ? LineSplitter::Check::kUtf8 : LineSplitter::Check::kNone,
        illFormedLimit);
    // `raw`: the file's bytes the n came from.
    auto feed = [&](const char* p, size_t n, size_t raw) {
        for (size_t at = 0; at < n && !splitter.NotUtf8(); at += FileReadingSizes().chunk) {
            size_t piece = std::min(FileReadingSizes().chunk, n - at);
            splitter.Feed(p + at, piece, piece == n ? raw : raw * piece / n);
        }
    };
    // In the code page and in UTF-16, runs of whole lines are decoded at
    // once: a line end is never part of another character in any of them.
    // Short runs, straight from what was read: what decoding takes stays
    // small beside the lists it fills.
    const LineUnits units = UnitsOfPass(pass == Pass::kUtf16, marked);
    const std::string& codePage = locale_.FileCodePage();
    std::string kept;
    auto decodeLines = [&](std::string_view lines, bool atEnd) {
        ForEachRunOfLines(
            lines, size_t{1} << 16,
            [&](std::string_view run) {
                bool endsFile =
                    atEnd && last && run.data() + run.size() == lines.data() + lines.size();
                kept.clear();
                if (pass == Pass::kCodePage) {
                    AppendKeptFromCodePage(kept, run, codePage);
                    WeighDecoded(run, kept, endsFile, read.evidence, read.escaped);
                } else if (pass == Pass::kUtf16) {
                    AppendKeptFromUtf16Bytes(kept, run, units.bigEndian);
                    read.escaped += LinesWithEscape(kept);
                } else {
                    read.escaped +=
                        AppendKeptLineByLine(kept, run, codePage, utf8Majority_, endsFile);
                }
                feed(kept.data(), kept.size(), run.size());
            },
            units);
    };
    WholeLines wholeLines(units, decodeLines);
    auto decode = [&](const char* p, size_t n, bool atEnd) {
        if (pass == Pass::kUtf8) return feed(p, n, n);
        wholeLines.Add(std::string_view(p, n), atEnd);
    };
    char* p = nullptr;
    for (size_t n; !splitter.NotUtf8() && (n = next(p)) > 0;) decode(p, n, false);
    decode(nullptr, 0, true);
    splitter.Finish();
    read.notUtf8 = splitter.NotUtf8();
    read.illFormed = splitter.FirstIllFormed();
    read.illFormedLines = splitter.IllFormedLines();
    read.sawHighByte = splitter.SawHighByte();
    read.sawUtf8 = splitter.SawUtf8();
    read.texts = splitter.TakeTexts();
    read.idsWithX = splitter.TakeIdsWithX();
}

// One pass over the file's text; nullopt where, read as UTF-8, more than
// `illFormedLimit` lines are ill-formed. A large file is cut at line ends
// into pieces, each read on a core of its own, and they are joined in the
// file's order: all at once, or, where the file is read in batches, one
// piece for each core at a time, each such batch handed over as it is read.
std::optional<EntriesRead> FileReading::ReadPass(const std::optional<TextEncoding>& marked,
                                                 Pass pass, size_t illFormedLimit) {
    size_t skip = marked ? MarkLength(*marked) : 0;
    uint64_t size = file_->Size();
    const ReadingSizes& sizes = FileReadingSizes();
    int cores = CoreCount();
    uint64_t parts;
    if (batches_ != nullptr) {
        parts = size / std::max<uint64_t>(1, batches_->bytes / static_cast<uint64_t>(cores));
        batches_->restart();
    } else {
        // On two processors the old and new files, read at once, keep both
        // busy already: pieces would only add their joining.
        int most = sizes.mostPieces > 0 ? sizes.mostPieces : AvailableCores() > 2 ? cores : 1;
        parts = std::min<uint64_t>(most, size / sizes.piece);
    }
    std::vector<ByteRange> pieces;
    if (parts > 1)
        pieces = CutAtLineEnds(*file_, skip, size,
                               static_cast<int>(std::min<uint64_t>(parts, INT32_MAX)),
                               UnitsOfPass(pass == Pass::kUtf16, marked));
    StartTally();
    if (pieces.size() <= 1) {
        // From the head read already on, with the reads going on from it;
        // from the head's end at an offset where cuts were looked for,
        // since reading at an offset moves the file's position on some
        // systems (Windows).
        std::vector<PieceRead> read(1);
        bool head = true;
        uint64_t at = got_;
        ReadPiece(read[0], pass, marked, illFormedLimit, size, true, [&](char*& p) {
            if (std::exchange(head, false)) {
                p = buffer_.get() + skip;
                return got_ - skip;
            }
            p = buffer_.get();
            if (pieces.empty()) return got_ = ReadSome(buffer_.get(), bufferSize_);
            got_ = ReadSomeAt(buffer_.get(), bufferSize_, at);
            at += got_;
            return got_;
        });
        if (!Tally(read, illFormedLimit)) return std::nullopt;
        return Finished(Handed(JoinedStores(read)), pass, marked);
    }
    const size_t group = batches_ != nullptr ? static_cast<size_t>(cores) : pieces.size();
    std::optional<EntriesRead> whole;
    for (size_t from = 0; from < pieces.size(); from += group) {
        std::vector<PieceRead> read(std::min(group, pieces.size() - from));
        OnCores(static_cast<int>(read.size()), [&](int k) {
            ByteRange piece = pieces[from + k];
            bool last = from + k + 1 == pieces.size();
            std::unique_ptr<char[]> buffer(new char[bufferSize_]);
            ReadPiece(read[k], pass, marked, illFormedLimit, piece.end - piece.begin, last,
                      [&](char*& p) {
                          p = buffer.get();
                          // The last piece reads on to the end, as a whole reading would.
                          size_t want =
                              last ? bufferSize_
                                   : std::min<uint64_t>(bufferSize_, piece.end - piece.begin);
                          size_t n = want == 0 ? 0 : ReadSomeAt(p, want, piece.begin);
                          piece.begin += n;
                          return n;
                      });
        });
        if (!Tally(read, illFormedLimit)) return std::nullopt;
        whole = Handed(JoinedStores(read));
    }
    return Finished(std::move(*whole), pass, marked);
}

void FileReading::StartTally() {
    illFormed_.clear();
    evidence_ = {};
    sawUtf8_ = false;
    tally_ = {};
}

bool FileReading::Tally(std::vector<PieceRead>& pieces, size_t illFormedLimit) {
    for (PieceRead& piece : pieces) {
        if (piece.notUtf8) return false;
        tally_.illFormedLines += piece.illFormedLines;
        tally_.escaped += piece.escaped;
        sawUtf8_ = sawUtf8_ || piece.sawUtf8;
        tally_.sawHighByte = tally_.sawHighByte || piece.sawHighByte;
        for (LineSplitter::IllFormed& line : piece.illFormed) illFormed_.push_back(std::move(line));
        evidence_ += piece.evidence;
    }
    return illFormedLimit == LineSplitter::kNoLimit || tally_.illFormedLines <= illFormedLimit;
}

EntriesRead FileReading::JoinedStores(std::vector<PieceRead>& pieces) {
    EntriesRead read{EntryStore(packing_), {}, {}, {}};
    if (pieces.size() == 1) {
        read.store = std::move(pieces[0].store);
        read.texts = std::move(pieces[0].texts);
        read.idsWithX = std::move(pieces[0].idsWithX);
        return read;
    }
    std::vector<EntryStore> stores;
    std::vector<TextsToRank> texts;
    for (PieceRead& piece : pieces) {
        stores.push_back(std::move(piece.store));
        texts.push_back(std::move(piece.texts));
        read.idsWithX.insert(read.idsWithX.end(), piece.idsWithX.begin(), piece.idsWithX.end());
        piece.idsWithX = {};
    }
    std::vector<uint64_t> bases;
    read.store = EntryStore::Joined(stores, bases, read.idsWithX.size());
    read.texts = TextsToRank::Joined(texts, read.store, bases);
    return read;
}

EntriesRead FileReading::Handed(EntriesRead read) {
    if (batches_ == nullptr) return read;
    batches_->take(read);
    return {EntryStore(packing_), {}, {}, {}};
}

EntriesRead FileReading::Finished(EntriesRead read, Pass pass,
                                  const std::optional<TextEncoding>& marked) const {
    read.escapedLines = pass == Pass::kUtf8 ? tally_.illFormedLines : tally_.escaped;
    read.encoding = EncodingOfPass(pass, marked, tally_.sawHighByte, read.escapedLines > 0);
    return read;
}

}  // namespace velmora
