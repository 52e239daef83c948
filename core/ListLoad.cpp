// Filling a TStringList from a file: one streaming pass over 1 MiB chunks
// that splits lines and packs digit entries as it goes, so the file's text is
// never held whole. 8-bit text is read as UTF-8 until a line shows it is
// not; then the file is read again in its code page, decoded to the kept
// form a run of lines at a time. UTF-16 is decoded whole.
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

#include "core/Errors.h"
#include "core/StringList.h"

namespace velmora {
namespace {

size_t chunkSize = size_t{1} << 20;

bool IsLineEnd(unsigned char c) { return c <= '\r' && (c == '\r' || c == '\n' || c == '\0'); }

// The first line end in p[from, n), or n.
size_t FindLineEnd(const char* p, size_t from, size_t n) {
#if defined(__SSE2__)
    for (; n - from >= 16; from += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                    _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        if (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(ends)))
            return from + static_cast<unsigned>(__builtin_ctz(m));
    }
#endif
    while (from < n && !IsLineEnd(static_cast<unsigned char>(p[from]))) ++from;
    return from;
}

// Whether any byte of `s` is above 0x7F, eight at a time.
bool HasHighByte(std::string_view s) {
    const char* p = s.data();
    size_t n = s.size();
    uint64_t any = 0;
#if defined(__SSE2__)
    __m128i v = _mm_setzero_si128();
    for (; n >= 16; p += 16, n -= 16)
        v = _mm_or_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (_mm_movemask_epi8(v) != 0) return true;
#endif
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        any |= x;
    }
    for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ULL) != 0;
}

// The position just past the last line end in p[0, n), or 0.
size_t PastLastLineEnd(const char* p, size_t n) {
    while (n > 0 && !IsLineEnd(static_cast<unsigned char>(p[n - 1]))) --n;
    return n;
}

}  // namespace

void SetLoadChunkSize(size_t bytes) { chunkSize = std::max<size_t>(bytes, 1); }

// Splits chunks of text into lines and hands each to a list as one word.
class LineLoader {
  public:
    // What a line that is not ASCII is checked for: nothing (it is in the
    // kept form already), being UTF-8 (the first that is not ends the
    // read: NotUtf8), or being UTF-8 with its ill-formed bytes escaped.
    enum class Check { kNone, kUtf8Only, kUtf8Escaping };

    LineLoader(TStringList& list, size_t expectedLines, size_t fileSize, Check check)
        : list_(list), check_(check) {
        ReserveHuge(list_.words_, expectedLines);
        // Room for the text as if every line were one: address space only
        // until used, and growing would copy all into fresh memory. Where
        // that much cannot be had, it grows as it comes.
        try {
            list_.text_.Reserve(fileSize);
            if (list_.sorted_) ReserveHuge(texts, 2 * expectedLines);
        } catch (const std::bad_alloc&) {
        }
    }

    // A sorted list's text entries, in their order, kept apart from its
    // packed words, which are sorted anyway: each word after a word of room
    // for its key's head, as MergeSplit takes them.
    std::vector<uint64_t> texts;

    void Feed(const char* p, size_t n) {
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
        if (carrying_) {
            size_t j = i;
            while (j < n && !IsLineEnd(p[j])) ++j;
            carry_.append(p + i, j - i);
            if (j == n) return;
            Add(carry_);
            carry_.clear();
            carrying_ = false;
            i = SkipEnd(p, n, j);
        }
        auto& words = list_.words_;
        while (i < n) {
#if defined(__SSE2__)
            if (n - i >= 16) {
                // Most lines are a number: look at 16 bytes at once.
                __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                         _mm_set1_epi8('0'));
                __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v);
                unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(isDigit)) & 0xFFFF;
                unsigned k = others != 0 ? static_cast<unsigned>(__builtin_ctz(others)) : 16;
                if (k < 16 && IsLineEnd(static_cast<unsigned char>(p[i + k]))) {
                    // Digit + 1 in each of the first k bytes, then two per byte,
                    // first digit highest: the packed layout, once shifted.
                    static_assert(packed::kFirstShift == 56 && packed::kNibbleBits == 4);
                    __m128i keep = _mm_cmpgt_epi8(
                        _mm_set1_epi8(static_cast<char>(k)),
                        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
                    __m128i d = _mm_and_si128(_mm_add_epi8(v, _mm_set1_epi8(1)), keep);
                    __m128i pairs =
                        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(d, 4), _mm_set1_epi16(0xF0)),
                                     _mm_srli_epi16(d, 8));
                    uint64_t nibbles =
                        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
                    words.push_back(__builtin_bswap64(nibbles) >> 4);
                    i = SkipEnd(p, n, i + k);
                    continue;
                }
                if (k < 16) {
                    // Not digits alone: a text entry, whatever follows.
                    size_t end = FindLineEnd(p, i + k + 1, n);
                    if (end == n) {
                        carry_.assign(p + i, n - i);
                        carrying_ = true;
                        return;
                    }
                    Add(std::string_view(p + i, end - i));
                    i = SkipEnd(p, n, end);
                    continue;
                }
            }
#endif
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
                return;
            }
            if (digits && k <= packed::kMaxDigits) {
                words.push_back(w);
            } else {
                Add(std::string_view(p + start, i - start));
            }
            i = SkipEnd(p, n, i);
        }
    }

    // The last line, if it has no line end.
    void Finish() {
        if (carrying_) Add(carry_);
        carrying_ = false;
    }

    bool NotUtf8() const { return notUtf8_; }
    // Whether a line had a byte above 0x7F, and one an ill-formed one.
    bool SawHighByte() const { return high_; }
    bool SawIllFormed() const { return illFormed_; }

  private:
    // Checks the chunk's whole lines from `line` on in one pass, which costs
    // less than a look at each line, and marks them checked (a chunk of
    // numbers alone has no text line and is never looked at); false where `line`
    // is not among them or they are not all UTF-8 (then each is checked
    // alone, or, where any ill-formed line ends the read, the read ends).
    bool CheckRestAtOnce(std::string_view line) {
        if (restIllFormed_) return false;
        const char* from = line.data();
        auto at = [](const char* q) { return reinterpret_cast<uintptr_t>(q); };
        if (at(from) < at(chunkBegin_) || at(from) + line.size() > at(chunkLinesEnd_))
            return false;  // the line carried across chunks: checked alone
        bool high = false;
        if (!IsWellFormedUtf8({from, static_cast<size_t>(chunkLinesEnd_ - from)}, high)) {
            restIllFormed_ = true;
            notUtf8_ = check_ == Check::kUtf8Only;
            return false;
        }
        high_ = high_ || high;
        checkedBegin_ = reinterpret_cast<uintptr_t>(from);
        checkedLength_ = static_cast<uintptr_t>(chunkLinesEnd_ - from);
        return true;
    }

    // One comparison: a line before the range wraps around to a large offset.
    bool Checked(std::string_view line) const {
        uintptr_t offset = reinterpret_cast<uintptr_t>(line.data()) - checkedBegin_;
        return offset + line.size() <= checkedLength_ && offset <= checkedLength_;
    }

    void Add(std::string_view line) {
        if (notUtf8_) return;
        // Checked at once with the rest of its chunk, where it can be; else
        // alone.
        if (check_ != Check::kNone && !Checked(line) && !CheckRestAtOnce(line) && !notUtf8_ &&
            HasHighByte(line)) {
            high_ = true;
            bool ignored;
            if (!IsWellFormedUtf8(line, ignored)) {
                if (check_ == Check::kUtf8Only) {
                    notUtf8_ = true;
                    return;
                }
                illFormed_ = true;
                escaped_.clear();
                AppendKeptFromUtf8(escaped_, line);
                line = escaped_;
            }
        }
        uint64_t w = list_.Store(line);
        if (list_.sorted_ && !TStringList::IsPacked(w)) {
            texts.push_back(0);
            texts.push_back(w);
        } else {
            list_.words_.push_back(w);
        }
    }

    size_t SkipEnd(const char* p, size_t n, size_t i) {
        if (p[i] != '\r') return i + 1;
        if (i + 1 < n) return p[i + 1] == '\n' ? i + 2 : i + 1;
        pendingCR_ = true;
        return i + 1;
    }

    TStringList& list_;
    Check check_;
    bool notUtf8_ = false, high_ = false, illFormed_ = false;
    bool restIllFormed_ = false;
    const char* chunkBegin_ = nullptr;
    const char* chunkLinesEnd_ = nullptr;             // past the last line end of the chunk fed
    uintptr_t checkedBegin_ = 0, checkedLength_ = 0;  // the lines checked at once
    std::string escaped_;
    std::string carry_;
    bool carrying_ = false;
    bool pendingCR_ = false;
};

void TStringList::Assign(const NumberText& text) {
    TStringList fresh(collation_);
    fresh.sorted_ = sorted_;
    fresh.words_.reserve(text.lines.size());
    for (const Span& s : text.lines)
        fresh.words_.push_back(fresh.Store(text.text.View(s.offset, s.length)));
    CheckEntryCount(fresh.words_.size());
    if (sorted_) fresh.MergeSorted(std::exchange(fresh.words_, {}));
    fresh.encoding_ = text.encoding;
    *this = std::move(fresh);
}

void TStringList::LoadFromFile(const std::string& path) {
    const LocaleSettings& locale = collation_->Settings();
    // The head holds at least what the UTF-16 test looks at.
    const size_t bufferSize = std::max<size_t>(chunkSize, size_t{1} << 16);
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    try {
        std::optional<InputFile> file;
        file.emplace(path);
        auto readSome = [&](char* into, size_t want) { return file->Read(into, want); };
        auto readHead = [&] {
            size_t got = 0;
            for (size_t n = 1; got < bufferSize && n > 0; got += n)
                n = readSome(buffer.get() + got, bufferSize - got);
            return got;
        };
        size_t got = readHead();
        std::string_view head(buffer.get(), got);
        std::optional<TextEncoding> marked = EncodingByMark(head);
        if (marked && marked->form != TextEncoding::Form::Utf8) {
            // Rare: decode the whole file, then split it.
            Buffer raw(static_cast<size_t>(file->Size()) + bufferSize);
            raw.Append(head);
            for (size_t n; (n = readSome(buffer.get(), bufferSize)) > 0;)
                raw.Append({buffer.get(), n});
            Assign(ParseNumberText(std::move(raw), locale));
            return;
        }

        // 8-bit text: read as UTF-8 first, which most files are or which
        // ASCII alone reads as; where the file's code page is UTF-8 itself,
        // ill-formed bytes are kept escaped instead.
        bool escaping = marked.has_value() || locale.FileCodePage() == "UTF-8";
        for (int pass = 0; pass < 2; ++pass) {
            bool legacy = pass == 1;
            using Check = LineLoader::Check;
            TStringList fresh(collation_);
            fresh.sorted_ = sorted_;
            LineLoader loader(fresh, static_cast<size_t>(file->Size()) / 8 + 16,
                              static_cast<size_t>(file->Size()),
                              legacy     ? Check::kNone
                              : escaping ? Check::kUtf8Escaping
                                         : Check::kUtf8Only);
            auto feed = [&](const char* p, size_t n) {
                for (size_t at = 0; at < n && !loader.NotUtf8(); at += chunkSize)
                    loader.Feed(p + at, std::min(chunkSize, n - at));
            };
            // In the code page, runs of whole lines are decoded at once: a
            // line end is never part of another character in any of them.
            std::string pending, kept;
            auto decode = [&](const char* p, size_t n, bool last) {
                if (!legacy) return feed(p, n);
                // What is pending holds no line end: only the new bytes are looked at.
                size_t before = pending.size();
                pending.append(p, n);
                size_t cut = last ? pending.size() : before + PastLastLineEnd(p, n);
                if (cut == before && !last) return;
                kept.clear();
                AppendKeptFromCodePage(kept, std::string_view(pending).substr(0, cut),
                                       locale.FileCodePage());
                pending.erase(0, cut);
                feed(kept.data(), kept.size());
            };
            size_t skip = marked ? MarkLength(*marked) : 0;
            decode(buffer.get() + skip, got - skip, false);
            while (!loader.NotUtf8() && (got = readSome(buffer.get(), bufferSize)) > 0)
                decode(buffer.get(), got, false);
            decode(nullptr, 0, true);
            loader.Finish();
            if (loader.NotUtf8()) {
                // Read again from the start, in the file's code page.
                file.emplace(path);
                got = readHead();
                continue;
            }
            CheckEntryCount(fresh.words_.size() + loader.texts.size() / 2);
            if (sorted_) fresh.MergeSplit(std::exchange(fresh.words_, {}), std::move(loader.texts));
            fresh.encoding_ = legacy   ? TextEncoding::OfCodePage(locale.FileCodePage())
                              : marked ? *marked
                              : loader.SawIllFormed() ? TextEncoding::OfCodePage("UTF-8")
                              : loader.SawHighByte()  ? TextEncoding::Utf8(false)
                                                      : TextEncoding::OfCodePage(locale.codePage);
            *this = std::move(fresh);
            return;
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
}

}  // namespace velmora
