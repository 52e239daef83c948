#include "core/list/LineSplitter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/text/TextEncoding.h"

namespace velmora {

size_t PastLastLineEnd(const char* p, size_t n) {
    while (n > 0 && !IsLineEnd(static_cast<unsigned char>(p[n - 1]))) --n;
    return n;
}

LineSplitter::LineSplitter(EntryStore& store, bool textsApart, size_t fileSize, Check check,
                           size_t illFormedLimit)
    : store_(store),
      textsApart_(textsApart),
      check_(check),
      illFormedLimit_(illFormedLimit),
      fileSize_(fileSize) {
    // Memory for the first part alone: what it holds sizes the rest.
    size_t sample = std::min(fileSize, kSample);
    store_.ReserveWords(sample / 8 + 16);
    store_.ReserveText(TextWithLengthBytes(sample));
}

size_t LineSplitter::TextWithLengthBytes(size_t bytes) const {
    // Apart, as for a sorted list, each text has a length byte (where its
    // line end stood but for a last line without one), and one of 255 bytes
    // or more eight of length too.
    return textsApart_ ? bytes + bytes / 32 + 1 : bytes;
}

void LineSplitter::Feed(const char* p, size_t n, size_t fileBytes) {
    FeedChunk(p, n);
    fed_ += fileBytes;
    if (!sized_ && fed_ >= kSample) ReserveForWholeFile();
}

void LineSplitter::ReserveForWholeFile() {
    sized_ = true;
    if (fed_ >= fileSize_) return;
    // What the part read holds, for the whole file and an eighth more:
    // address space only until used, and growing would copy all into fresh
    // memory. A file whose later lines differ (numbers first, then names,
    // as a sorted list) grows as they come.
    double scale = static_cast<double>(fileSize_) / static_cast<double>(fed_) * 1.125;
    auto scaled = [scale](size_t sofar, size_t slack) {
        return static_cast<size_t>(static_cast<double>(sofar) * scale) + slack;
    };
    try {
        // The IDs with X join the words once sorted, in the words' memory.
        store_.ReserveWords(scaled(store_.Count() + idsWithX_.size(), 4096));
        if (textsApart_) texts_.Reserve(scaled(texts_.Count(), 4096));
        if (!idsWithX_.empty()) idsWithX_.reserve(scaled(idsWithX_.size(), 1024));
    } catch (const std::bad_alloc&) {
    }
    // Text read as it stands is never longer than the file and its length bytes,
    // but for ill-formed bytes escaped, which grow as they come.
    size_t text = scaled(store_.TextBytes(), size_t{1} << 16);
    if (check_ != Check::kNone) text = std::min(text, TextWithLengthBytes(fileSize_));
    store_.ReserveText(text);
}

LineSplitter::Step LineSplitter::EndCarried(const char* p, size_t n, size_t& i) {
    size_t j = i;
    while (j < n && !IsLineEnd(p[j])) ++j;
    carry_.append(p + i, j - i);
    if (j == n) return Step::kCarried;
    Add(carry_);
    carry_.clear();
    carrying_ = false;
    i = SkipEnd(p, n, j);
    return Step::kLineDone;
}

#if defined(__SSE2__)
namespace {

// The short word for the digits in the first k bytes of v (each byte the
// digit's value, k up to 15).
uint64_t DigitsWord(__m128i v, unsigned k) {
    // Digit + 1 in each of the first k bytes, then two per byte, first
    // digit highest: the packed layout, once shifted.
    static_assert(packed::kFirstShift == 56 && packed::kNibbleBits == 4);
    __m128i keep =
        _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(k)),
                       _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    __m128i d = _mm_and_si128(_mm_add_epi8(v, _mm_set1_epi8(1)), keep);
    __m128i pairs = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(d, 4), _mm_set1_epi16(0xF0)),
                                 _mm_srli_epi16(d, 8));
    uint64_t nibbles = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
    return __builtin_bswap64(nibbles) >> 4;
}

}  // namespace

inline LineSplitter::Step LineSplitter::SplitSixteen(const char* p, size_t n, size_t& i) {
    // Most lines are a number.
    __m128i v =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), _mm_set1_epi8('0'));
    __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v);
    unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(isDigit)) & 0xFFFF;
    unsigned k = others != 0 ? static_cast<unsigned>(__builtin_ctz(others)) : 16;
    if (k == 16) {
        // Bank and ID card numbers: up to three digits more, or one and an
        // X.
        uint64_t number = packed::ParseEight(p + i) * 100'000'000 + packed::ParseEight(p + i + 8);
        size_t j = i + 16, stop = std::min(n, i + packed::kMaxWide);
        for (unsigned d; j < stop && (d = static_cast<unsigned char>(p[j] - '0')) <= 9; ++j)
            number = number * 10 + d;
        uint64_t w = 0;
        bool packs;
        if (j == i + packed::kIdDigits && j + 1 < n && (p[j] | 0x20) == 'x') {
            packs = store_.Packing() == packed::Packing::kWithPlusAndX;
            w = packed::PackIdWithX(number, p[j++] == 'x');
        } else {
            packs = packed::PackWide(number, j - i, w);
        }
        if (j == n || !IsLineEnd(static_cast<unsigned char>(p[j])) || !packs)
            return Step::kUndecided;
        AddPacked(w);
        i = SkipEnd(p, n, j);
        return Step::kLineDone;
    }
    if (IsLineEnd(static_cast<unsigned char>(p[i + k]))) {
        store_.AppendWord(DigitsWord(v, k));
        i = SkipEnd(p, n, i + k);
        return Step::kLineDone;
    }
    if (k == 0 && p[i] == '+' && store_.Packing() == packed::Packing::kWithPlusAndX) {
        // +86 numbers: the digits after the '+' as a short word has them.
        unsigned rest = others & (others - 1);
        unsigned e = rest != 0 ? static_cast<unsigned>(__builtin_ctz(rest)) : 16;
        if (e < 16 && IsLineEnd(static_cast<unsigned char>(p[i + e]))) {
            store_.AppendWord(DigitsWord(_mm_srli_si128(v, 1), e - 1) | packed::kPlusBits);
            i = SkipEnd(p, n, i + e);
            return Step::kLineDone;
        }
    }
    // Not digits alone: a text entry, whatever follows.
    size_t end = FindLineEnd(p, i + k + 1, n);
    if (end == n) {
        carry_.assign(p + i, n - i);
        carrying_ = true;
        return Step::kCarried;
    }
    Add(std::string_view(p + i, end - i));
    i = SkipEnd(p, n, end);
    return Step::kLineDone;
}
#endif

inline LineSplitter::Step LineSplitter::SplitOne(const char* p, size_t n, size_t& i) {
    size_t start = i;
    uint64_t w = 0;
    unsigned k = 0;
    bool digits = true;
    for (; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        unsigned d = c - '0';
        if (d <= 9) {
            if (k < packed::kMaxDigits) w |= packed::Nibble(d, k);
            ++k;
            continue;
        }
        if (IsLineEnd(c)) break;
        digits = false;
    }
    if (i == n) {
        carry_.assign(p + start, n - start);
        carrying_ = true;
        return Step::kCarried;
    }
    if (digits && k <= packed::kMaxDigits) {
        store_.AppendWord(w);
    } else {
        Add(std::string_view(p + start, i - start));
    }
    i = SkipEnd(p, n, i);
    return Step::kLineDone;
}

void LineSplitter::FeedChunk(const char* p, size_t n) {
    // Lines of this chunk that are not digits alone are checked, at the
    // first one beyond ASCII, all at once up to its last line end.
    chunkBegin_ = p;
    chunkLinesEnd_ = p + PastLastLineEnd(p, n);
    checkedBegin_ = checkedLength_ = 0;
    restIllFormed_ = false;
    size_t i = 0;
    if (pendingCR_) {
        pendingCR_ = false;
        if (n > 0 && p[0] == '\n') i = 1;
    }
    if (carrying_ && EndCarried(p, n, i) == Step::kCarried) return;
    while (i < n) {
#if defined(__SSE2__)
        if (n - i >= 16) {
            Step s = SplitSixteen(p, n, i);
            if (s == Step::kLineDone) continue;
            if (s == Step::kCarried) return;
        }
#endif
        if (SplitOne(p, n, i) == Step::kCarried) return;
    }
}

void LineSplitter::Finish() {
    finishing_ = true;
    if (carrying_) Add(carry_);
    carrying_ = false;
}

// Checks the chunk's whole lines from `line` on in one pass, which costs
// less than a look at each line, and notes them checked (a chunk of numbers
// alone has no text line and is never looked at); false where `line` is not
// among them or they are not all UTF-8 (then each is checked alone).
bool LineSplitter::CheckRestAtOnce(std::string_view line) {
    if (restIllFormed_) return false;
    const char* from = line.data();
    auto at = [](const char* q) { return reinterpret_cast<uintptr_t>(q); };
    if (at(from) < at(chunkBegin_) || at(from) + line.size() > at(chunkLinesEnd_))
        return false;  // the line carried across chunks: checked alone
    bool high = false;
    if (!IsWellFormedUtf8({from, static_cast<size_t>(chunkLinesEnd_ - from)}, high)) {
        restIllFormed_ = true;
        return false;
    }
    high_ = high_ || high;
    utf8_ = utf8_ || high;
    checkedBegin_ = reinterpret_cast<uintptr_t>(from);
    checkedLength_ = static_cast<uintptr_t>(chunkLinesEnd_ - from);
    return true;
}

// One comparison: a line before the range wraps around to a large offset.
bool LineSplitter::Checked(std::string_view line) const {
    uintptr_t offset = reinterpret_cast<uintptr_t>(line.data()) - checkedBegin_;
    return offset + line.size() <= checkedLength_ && offset <= checkedLength_;
}

void LineSplitter::Add(std::string_view line) {
    if (notUtf8_) return;
    // Checked at once with the rest of its chunk, where it can be; else
    // alone.
    if (check_ != Check::kNone && !Checked(line) && !CheckRestAtOnce(line) && HasHighByte(line)) {
        high_ = true;
        bool ignored;
        if (IsWellFormedUtf8(line, ignored)) {
            utf8_ = true;
        } else {
            if (illFormedLines_++ == illFormedLimit_) {
                notUtf8_ = true;
                return;
            }
            if (illFormedLimit_ != kNoLimit)
                firstIllFormed_.push_back({std::string(line), finishing_});
            escaped_.clear();
            AppendKeptFromUtf8(escaped_, line);
            line = escaped_;
        }
    }
    uint64_t w = store_.Keep(line);
    if (textsApart_ && !EntryStore::IsPacked(w)) {
        texts_.Add(store_, w);
    } else {
        AddPacked(w);
    }
}

size_t LineSplitter::SkipEnd(const char* p, size_t n, size_t i) {
    if (p[i] != '\r') return i + 1;
    if (i + 1 < n) return p[i + 1] == '\n' ? i + 2 : i + 1;
    pendingCR_ = true;
    return i + 1;
}

}  // namespace velmora
