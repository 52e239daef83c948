// Splitting a file's text into lines, as it streams past in chunks, and
// keeping each line in a store as it comes: one word per line, digit lines
// packed on the way, so that the file's text is never held whole.
//
// A line ends at CR LF, LF, CR or NUL; a line cut by a chunk's end is
// carried into the next chunk, and a final line needs no line end. 8-bit
// text is checked for UTF-8 as it is split (see Check).
//
// One thread feeds a splitter; until Finish, no other code changes the
// store it fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/list/EntryStore.h"
#include "core/list/TextsToRank.h"
#include "core/text/TextEncoding.h"

namespace velmora {

class LineSplitter {
  public:
    // What a line that is not ASCII is checked for: nothing (it is in the
    // kept form already), or being UTF-8, its ill-formed bytes escaped.
    enum class Check { kNone, kUtf8 };
    // An ill-formed line, as the file has it.
    struct IllFormed {
        std::string bytes;
        bool endsFile;  // the last line, without a line end
    };

    // With `textsApart`, the text entries go to TakeTexts() instead of the
    // store's words, as a sorted build takes them, and the ID-with-X words (ID card numbers ending
    // in X or x) to TakeIdsWithX(), in their order; the other packed words stay in the store, whose
    // memory is then reserved for the IDs with X too. The memory reserved ahead is sized by what
    // the first kSample bytes of the `fileSize` hold. With Check::kUtf8, a line past
    // `illFormedLimit` ill-formed ones ends the read (NotUtf8); up to that many are kept as the
    // file has them.
    LineSplitter(EntryStore& store, bool textsApart, size_t fileSize, Check check,
                 size_t illFormedLimit = kNoLimit);
    static constexpr size_t kNoLimit = ~size_t{0};
    static constexpr size_t kSample = size_t{1} << 20;

    // `fileBytes`: how many of the file's bytes the n stand for, where they
    // were decoded from a code page.
    void Feed(const char* p, size_t n) { Feed(p, n, n); }
    void Feed(const char* p, size_t n, size_t fileBytes);
    // The last line, if it has no line end.
    void Finish();

    bool NotUtf8() const { return notUtf8_; }
    // Whether a line had a byte above 0x7F, and one was well-formed UTF-8
    // beyond ASCII; how many were ill-formed, and the first of them, up to
    // the limit.
    bool SawHighByte() const { return high_; }
    bool SawUtf8() const { return utf8_; }
    uint64_t IllFormedLines() const { return illFormedLines_; }
    const std::vector<IllFormed>& FirstIllFormed() const { return firstIllFormed_; }
    // The text entries and the IDs with X set apart (see the constructor),
    // moved out once the file is split.
    TextsToRank TakeTexts() { return std::move(texts_); }
    std::vector<uint64_t> TakeIdsWithX() { return std::move(idsWithX_); }

  private:
    enum class Step { kUndecided, kLineDone, kCarried };
    void FeedChunk(const char* p, size_t n);
    // Memory for the whole file, as the part fed so far holds lines.
    void ReserveForWholeFile();
    // At most how many bytes of text `bytes` of the file keep.
    size_t TextWithLengthBytes(size_t bytes) const;
    // Ends the line carried from the chunk before, from p[i] on; kCarried
    // where this chunk does not end it either.
    Step EndCarried(const char* p, size_t n, size_t& i);
    // The line at p[i] from sixteen of its bytes at once, where they hold its
    // end or tell it is text.
    Step SplitSixteen(const char* p, size_t n, size_t& i);
    // The line at p[i], byte by byte.
    Step SplitOne(const char* p, size_t n, size_t& i);
    // Checks the chunk's whole lines from `line` on in one pass (see the
    // definition).
    bool CheckRestAtOnce(std::string_view line);
    bool Checked(std::string_view line) const;
    void Add(std::string_view line);
    // Adds a packed word: to the store's words, or to the IDs with X.
    void AddPacked(uint64_t w) {
        if (textsApart_ && EntryStore::IsIdWithX(w))
            idsWithX_.push_back(w);
        else
            store_.AppendWord(w);
    }
    // Past the line end at p[i]; a CR that ends the chunk leaves its LF to
    // be skipped in the next.
    size_t SkipEnd(const char* p, size_t n, size_t i);

    EntryStore& store_;
    bool textsApart_;
    TextsToRank texts_;
    std::vector<uint64_t> idsWithX_;
    Check check_;
    bool notUtf8_ = false, high_ = false, utf8_ = false;
    size_t illFormedLimit_;
    uint64_t illFormedLines_ = 0;
    std::vector<IllFormed> firstIllFormed_;
    bool finishing_ = false;
    bool restIllFormed_ = false;
    const char* chunkBegin_ = nullptr;
    const char* chunkLinesEnd_ = nullptr;             // past the last line end of the chunk fed
    uintptr_t checkedBegin_ = 0, checkedLength_ = 0;  // the lines checked at once
    std::string escaped_;
    std::string carry_;
    bool carrying_ = false;
    bool pendingCR_ = false;
    size_t fileSize_;
    size_t fed_ = 0;
    bool sized_ = false;
};

// The position just past the last line end in p[0, n), or 0.
size_t PastLastLineEnd(const char* p, size_t n);

}  // namespace velmora
