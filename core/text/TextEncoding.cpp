#include "core/text/TextEncoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "core/text/Utf8.h"

namespace velmora {
namespace {

constexpr char32_t kEscapeBase = 0xDC00;

bool IsEscapeAt(const char* p, size_t i, size_t n) {
    return i + 2 < n && static_cast<unsigned char>(p[i]) == 0xED &&
           (static_cast<unsigned char>(p[i + 1]) & 0xFC) == 0xB0 &&
           (static_cast<unsigned char>(p[i + 2]) & 0xC0) == 0x80;
}

void AppendEscape(std::string& out, unsigned char byte) { AppendUtf8(out, kEscapeBase + byte); }

// The well-formed UTF-8 character at p[i], moving i past it, as NextUtf8
// gives it, for texts of any length.
int32_t NextUtf8At(const char* p, size_t& i, size_t n) {
    int32_t j = 0;
    int32_t c = NextUtf8(p + i, j, static_cast<int32_t>(std::min<size_t>(n - i, 4)));
    i += static_cast<size_t>(j);
    return c;
}

// Calls `character(c)` for each well-formed character of `bytes` and
// `byte(b)` for each escape and each byte of an ill-formed sequence.
template <typename Character, typename Byte>
void ForEachKept(std::string_view bytes, Character&& character, Byte&& byte) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            character(static_cast<char32_t>(p[i++]));
            continue;
        }
        if (IsEscapeAt(p, i, n)) {
            byte(static_cast<unsigned char>(((p[i + 1] & 0x03) << 6) | (p[i + 2] & 0x3F)));
            i += 3;
            continue;
        }
        size_t start = i;
        int32_t c = NextUtf8At(p, i, n);
        if (c >= 0) {
            character(static_cast<char32_t>(c));
            continue;
        }
        // NextUtf8 moved past the longest valid prefix; each of its bytes
        // (at least the first) stands for itself.
        i = std::max(i, start + 1);
        for (size_t k = start; k < i; ++k) byte(static_cast<unsigned char>(p[k]));
    }
}

void AppendUtf16Unit(std::string& out, char16_t u, bool bigEndian) {
    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
}

}  // namespace

std::string TextEncoding::Name() const {
    if (lineByLine) return "UTF-8 and " + codePage + ", line by line";
    switch (form) {
        case Form::Utf8:
            return bom ? "UTF-8 with BOM" : "UTF-8";
        case Form::Utf16LE:
            return bom ? "UTF-16LE with BOM" : "UTF-16LE";
        case Form::Utf16BE:
            return bom ? "UTF-16BE with BOM" : "UTF-16BE";
        case Form::CodePage:
            break;
    }
    return codePage;
}

TextEncoding TextEncoding::ForOutput(const LocaleSettings& locale) const {
    if (form == Form::Utf16LE || form == Form::Utf16BE) return {Form::Utf16LE, true, {}};
    if (form == Form::Utf8) return Utf8(bom);
    TextEncoding out = OfCodePage(codePage);
    if (codePage == locale.FileCodePage() && locale.FileCodePage() != locale.codePage)
        out.codePage = AnsiCodePageOf(codePage);
    return out;
}

size_t MarkLength(const TextEncoding& encoding) {
    if (!encoding.bom) return 0;
    return encoding.form == TextEncoding::Form::Utf8 ? 3 : 2;
}

namespace {

#if defined(__SSE2__)
// How far from p[0] the 16 bytes there are surely well-formed UTF-8 of ASCII
// and three-byte characters (leads E1..EF but ED: no second-byte limits),
// ending before a character that goes on past them; 0 where another kind of
// character or an error needs the byte-wise check. Chinese text is such.
unsigned WellFormedBlock(const char* p, bool& high) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned any = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (any == 0) return 16;
    high = true;
    // As signed bytes: 80..BF are below -64, E1..EF between -32 and -16.
    unsigned cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
    unsigned lead =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpgt_epi8(v, _mm_set1_epi8(-32)), _mm_cmplt_epi8(v, _mm_set1_epi8(-16))))) &
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-19))));
    unsigned cut = (lead & 0x4000) != 0 ? 14 : (lead & 0x8000) != 0 ? 15 : 16;
    unsigned keep = (1u << cut) - 1;
    unsigned expected = ((lead & keep) << 1 | (lead & keep) << 2);
    unsigned other = any & ~cont & ~lead;
    // A continuation the kept leads do not account for, or one they need past
    // the cut, shows as a difference.
    if ((other & keep) != 0 || (cont & keep) != expected) return 0;
    return cut;
}
#endif

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes, bool& high) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
#if defined(__SSE2__)
        for (unsigned step; i + 16 <= n && (step = WellFormedBlock(p + i, high)) != 0;) i += step;
        if (i >= n) break;
#endif
        unsigned char b = static_cast<unsigned char>(p[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        high = true;
        if (NextUtf8At(p, i, n) < 0) return false;
    }
    return true;
}

void AppendKeptFromUtf8(std::string& out, std::string_view bytes) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        size_t start = i;
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            out += p[i++];
            continue;
        }
        if (NextUtf8At(p, i, n) >= 0) {
            out.append(p + start, i - start);
            continue;
        }
        i = std::max(i, start + 1);
        for (size_t k = start; k < i; ++k) AppendEscape(out, static_cast<unsigned char>(p[k]));
    }
}

void AppendKeptFromUtf16(std::string& out, std::u16string_view text) {
    ForEachCodePoint(text, [&](char32_t c) { AppendUtf8(out, c); });
}

void AppendKeptFromCodePage(std::string& out, std::string_view bytes, const std::string& codePage) {
    // Runs of whole lines, so that no character is cut (no line end is part
    // of another character in any code page) and no run is too long for the
    // platform's calls; a longer line goes whole.
    ForEachRunOfLines(bytes, size_t{1} << 24, [&](std::string_view run) {
        AppendKeptFromUtf16(out, DecodeLossless(run, codePage));
    });
}

void AppendKeptFromUtf16Bytes(std::string& out, std::string_view bytes, bool bigEndian) {
    size_t units = bytes.size() / 2;
    auto unit = [&](size_t k) -> char16_t {
        unsigned char a = static_cast<unsigned char>(bytes[2 * k]);
        unsigned char b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return static_cast<char16_t>(bigEndian ? a << 8 | b : b << 8 | a);
    };
    for (size_t k = 0; k < units; ++k) {
        char16_t u = unit(k);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 &&
                   unit(k + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(++k) - 0xDC00));
        } else if (IsSurrogate(u)) {
            AppendEscape(out, static_cast<unsigned char>(u & 0xFF));
            AppendEscape(out, static_cast<unsigned char>(u >> 8));
        } else {
            AppendUtf8(out, u);
        }
    }
    // An odd last byte is a unit cut short: kept as its byte.
    if (bytes.size() % 2 != 0) AppendEscape(out, static_cast<unsigned char>(bytes.back()));
}

bool HasEscape(std::string_view kept) {
    const char* p = kept.data();
    size_t n = kept.size();
    for (const char* ed = p;
         (ed = static_cast<const char*>(std::memchr(ed, 0xED, n - (ed - p)))) != nullptr; ++ed)
        if (IsEscapeAt(p, static_cast<size_t>(ed - p), n)) return true;
    return false;
}

uint64_t LinesWithEscape(std::string_view kept) {
    const char* p = kept.data();
    size_t n = kept.size();
    uint64_t lines = 0;
    for (const char* ed = p;
         (ed = static_cast<const char*>(std::memchr(ed, 0xED, n - (ed - p)))) != nullptr;) {
        size_t i = static_cast<size_t>(ed - p);
        if (!IsEscapeAt(p, i, n)) {
            ++ed;
            continue;
        }
        ++lines;
        // The rest of its line counts no more; an escape holds no line end.
        size_t end = FindLineEnd(p, i, n);
        if (end == n) break;
        ed = p + end + 1;
    }
    return lines;
}

std::u16string DecodeKept(std::string_view kept) {
    std::u16string out;
    out.reserve(kept.size());
    ForEachKept(
        kept, [&](char32_t c) { AppendUtf16(out, c); },
        [&](unsigned char b) { out += static_cast<char16_t>(kEscapeBase + b); });
    return out;
}

EntryEncoder::EntryEncoder(TextEncoding target)
    : target_(std::move(target)),
      utf8_(target_.IsUtf8()),
      utf16_(target_.form == TextEncoding::Form::Utf16LE ||
             target_.form == TextEncoding::Form::Utf16BE) {}

bool EntryEncoder::Verbatim(std::string_view kept) const {
    if (utf16_) return false;
    if (!utf8_) return IsAscii(kept);
    // In UTF-8 only an escape differs from its output: ASCII, most entries
    // beside numbers, is told by one look at its words; else an escape
    // begins with ED.
    const char* p = kept.data();
    size_t n = kept.size();
    uint64_t any = 0;
    if (n >= 8) {
        for (size_t i = 0; i + 8 <= n; i += 8) {
            uint64_t x;
            std::memcpy(&x, p + i, 8);
            any |= x;
        }
        uint64_t last;
        std::memcpy(&last, p + n - 8, 8);
        any |= last;
    } else {
        for (size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    }
    return (any & 0x8080808080808080ULL) == 0 || !HasEscape(kept);
}

// An escape of a byte above 0x7F goes out as that byte in UTF-8 and in a
// code page: it came from such a file. One of an ASCII byte came from a lone
// surrogate of a UTF-16 file (its two bytes, low first), and only UTF-16
// carries that: as a byte it could be a line end.
bool EntryEncoder::Append(std::string& out, std::string_view kept) const {
    size_t at = out.size();
    bool carried = true;
    if (utf8_) {
        ForEachKept(
            kept, [&](char32_t c) { AppendUtf8(out, c); },
            [&](unsigned char b) {
                carried = carried && b >= 0x80;
                out += static_cast<char>(b);
            });
        if (!carried) out.resize(at);
        return carried;
    }
    if (utf16_) {
        bool bigEndian = target_.form == TextEncoding::Form::Utf16BE;
        int low = -1;  // the first byte of a lone unit, while its second is due
        ForEachKept(
            kept,
            [&](char32_t c) {
                carried = carried && low < 0;
                std::u16string units;
                AppendUtf16(units, c);
                for (char16_t u : units) AppendUtf16Unit(out, u, bigEndian);
            },
            [&](unsigned char b) {
                if (low < 0) {
                    low = b;
                    return;
                }
                char16_t u = static_cast<char16_t>(b << 8 | low);
                carried = carried && IsSurrogate(u);
                AppendUtf16Unit(out, u, bigEndian);
                low = -1;
            });
        carried = carried && low < 0;
        if (!carried) out.resize(at);
        return carried;
    }
    // A code page: the characters between escapes in one call each.
    std::u16string stretch;
    auto flush = [&] {
        if (!stretch.empty() && carried) carried = EncodeStrict(stretch, target_.codePage, out);
        stretch.clear();
    };
    ForEachKept(
        kept, [&](char32_t c) { AppendUtf16(stretch, c); },
        [&](unsigned char b) {
            flush();
            carried = carried && b >= 0x80;
            out += static_cast<char>(b);
        });
    flush();
    if (!carried) out.resize(at);
    return carried;
}

void EntryEncoder::AppendReplacing(std::string& out, std::string_view kept) const {
    std::string one;
    auto put = [&] {
        if (!Append(out, one) && !Append(out, "\xEF\xBF\xBD")) Append(out, "?");
        one.clear();
    };
    ForEachKept(
        kept,
        [&](char32_t c) {
            AppendUtf8(one, c);
            put();
        },
        [&](unsigned char b) {
            AppendEscape(one, b);
            put();
        });
}

std::string_view EntryEncoder::Mark() const {
    if (!target_.bom) return {};
    switch (target_.form) {
        case TextEncoding::Form::Utf8:
            return "\xEF\xBB\xBF";
        case TextEncoding::Form::Utf16LE:
            return "\xFF\xFE";
        case TextEncoding::Form::Utf16BE:
            return "\xFE\xFF";
        case TextEncoding::Form::CodePage:
            break;
    }
    return {};
}

}  // namespace velmora
