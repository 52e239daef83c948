#include "core/text/EncodingEvidence.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cctype>

#include "core/text/TextEncoding.h"

namespace velmora {
namespace {

// One line of `text` from `at`: the line itself, and the line with its end.
struct Line {
    std::string_view bytes, withEnd;
    bool unended;  // the last of `text`, without a line end
};

Line LineAt(std::string_view text, size_t at) {
    size_t end = FindLineEnd(text.data(), at, text.size());
    size_t next = end;
    if (next < text.size()) {
        next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
    }
    return {text.substr(at, end - at), text.substr(at, next - at), end == text.size()};
}

// Calls f(rawLine, keptLine) for the lines of `raw` and of `kept`, its
// decoding, side by side; their line ends are the same bytes.
template <typename F>
void ForEachLinePair(std::string_view raw, std::string_view kept, F f) {
    size_t i = 0, j = 0;
    while (i < raw.size() && j < kept.size()) {
        Line r = LineAt(raw, i), k = LineAt(kept, j);
        f(r, k);
        i += r.withEnd.size();
        j += k.withEnd.size();
    }
}

// Calls f(begin, end, high) for each line of p[0, n) that holds a byte above
// 0x7F: its bytes [begin, end), the first such byte at `high`. CR LF counts
// as two line ends, the empty line between holding nothing. Sixteen bytes
// at a time: most lines are short.
template <typename F>
void ForEachHighLine(const char* p, size_t n, F f) {
    constexpr size_t kNone = ~size_t{0};
    size_t start = 0, high = kNone, i = 0;
#if defined(__SSE2__)
    // The bits of a block at `i` from `start` on.
    auto from = [](size_t start, size_t i) -> unsigned {
        return start <= i ? 0xFFFFu : (0xFFFFu << (start - i)) & 0xFFFFu;
    };
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(v));
        unsigned ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                           _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
        for (; ends != 0; ends &= ends - 1) {
            unsigned e = static_cast<unsigned>(__builtin_ctz(ends));
            unsigned before = highs & from(start, i) & ((1u << e) - 1);
            if (high == kNone && before != 0)
                high = i + static_cast<unsigned>(__builtin_ctz(before));
            if (high != kNone) f(start, i + e, high);
            start = i + e + 1;
            high = kNone;
        }
        unsigned rest = highs & from(start, i);
        if (high == kNone && rest != 0) high = i + static_cast<unsigned>(__builtin_ctz(rest));
    }
#endif
    for (; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (IsLineEnd(c)) {
            if (high != kNone) f(start, i, high);
            start = i + 1;
            high = kNone;
        } else if (c >= 0x80 && high == kNone) {
            high = i;
        }
    }
    if (high != kNone) f(start, n, high);
}

// False where the first character beyond ASCII cannot begin well-formed
// UTF-8: one look rules out most lines of a code page.
bool MayBeUtf8(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && static_cast<unsigned char>(line[i]) < 0x80) ++i;
    if (i == line.size()) return true;
    unsigned char lead = static_cast<unsigned char>(line[i]);
    if (lead < 0xC2 || lead > 0xF4) return false;
    return i + 1 < line.size() && (static_cast<unsigned char>(line[i + 1]) & 0xC0) == 0x80;
}

// Whether the two-byte UTF-8 letters of `line` come from more than one
// script's blocks: GBK text that passes for UTF-8 by chance mostly does
// (韦庄 reads as Greek and Hebrew, 郑思肖 as Hebrew, a modifier and
// Cyrillic), a name hardly ever. Symbols (U+0080..U+00BF) and combining
// marks go with any.
bool MixesScripts(std::string_view line) {
    int script = -1;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        if (b < 0xC2 || b > 0xDF) continue;
        char32_t c = static_cast<char32_t>((b & 0x1F) << 6 | (line[i + 1] & 0x3F));
        ++i;
        if (c < 0xC0 || (c >= 0x300 && c < 0x370)) continue;
        // Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic, Syriac, Thaana,
        // NKo, by their blocks.
        int s = c < 0x300                                ? 0
                : c < 0x400                              ? 1
                : c < 0x530                              ? 2
                : c < 0x590                              ? 3
                : c < 0x600                              ? 4
                : c < 0x700 || (c >= 0x750 && c < 0x780) ? 5
                : c < 0x750                              ? 6
                : c < 0x7C0                              ? 7
                                                         : 8;
        if (script >= 0 && s != script) return true;
        script = s;
    }
    return false;
}

// Whether well-formed UTF-8 holds a character of three or four bytes.
bool HasWideCharacter(std::string_view line) {
    return std::any_of(line.begin(), line.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
}

// A last line well-formed up to a character its cut left unfinished: one
// of three or four bytes, or one of two after others beyond ASCII (a lone
// lead byte of two-byte forms ends many a cut code-page line too).
bool IsCutUtf8(std::string_view line) {
    size_t cut = CutUtf8Tail(line);
    if (cut == 0) return false;
    bool high = false;
    bool wide = static_cast<unsigned char>(line[line.size() - cut]) >= 0xE0;
    return IsWellFormedUtf8(line.substr(0, line.size() - cut), high) && (high || wide);
}

// One line in this many, at most, is taken for stray where single-byte text
// and UTF-8 meet.
constexpr uint64_t kStrayShare = 16;

}  // namespace

void LineEvidence::Add(LineKind kind) {
    switch (kind) {
        case LineKind::kAscii:
            break;
        case LineKind::kUtf8Only:
            ++utf8Only;
            [[fallthrough]];
        case LineKind::kUtf8MixingScripts:
            mixingScripts += kind == LineKind::kUtf8MixingScripts;
            [[fallthrough]];
        case LineKind::kUtf8:
            ++utf8;
            break;
        case LineKind::kCodePage:
            ++codePage;
            break;
        case LineKind::kNeither:
            ++neither;
            break;
    }
}

size_t CutUtf8Tail(std::string_view line) {
    size_t n = line.size();
    for (size_t k = 1; k <= 3 && k <= n; ++k) {
        unsigned char b = static_cast<unsigned char>(line[n - k]);
        if ((b & 0xC0) == 0x80) continue;
        size_t need = b >= 0xC2 && b <= 0xDF   ? 2
                      : b >= 0xE0 && b <= 0xEF ? 3
                      : b >= 0xF0 && b <= 0xF4 ? 4
                                               : 0;
        if (need <= k) return 0;
        if (k >= 2) {
            // The second byte's own range, where its lead narrows it.
            unsigned char s = static_cast<unsigned char>(line[n - k + 1]);
            unsigned char lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
            unsigned char hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
            if (s < lo || s > hi) return 0;
        }
        return k;
    }
    return 0;
}

LineKind KindOfLine(std::string_view line, bool codePageDecodes, bool endsFile) {
    bool high = false;
    if (MayBeUtf8(line) && IsWellFormedUtf8(line, high)) {
        if (!high) return LineKind::kAscii;
        // A character of three or four bytes (a lead from E0 on: Chinese is
        // such) is UTF-8's own: code-page text passes for UTF-8 by chance
        // in two-byte forms, U+0080..U+07FF, a GBK character one time in
        // six, while a three-byte one needs two of its characters to line up
        // with a continuation byte between.
        if (!codePageDecodes || HasWideCharacter(line)) return LineKind::kUtf8Only;
        return MixesScripts(line) ? LineKind::kUtf8MixingScripts : LineKind::kUtf8;
    }
    // Not kUtf8Only: a code page's line may end so by chance too.
    if (endsFile && IsCutUtf8(line)) return LineKind::kUtf8;
    return codePageDecodes ? LineKind::kCodePage : LineKind::kNeither;
}

bool IsMultiByteCodePage(const std::string& codePage) {
    std::string c = codePage;
    std::transform(c.begin(), c.end(), c.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    for (const char* family :
         {"936", "950", "932", "949", "gb", "big5", "shift", "sjis", "euc", "ksc"})
        if (c.find(family) != std::string::npos) return true;
    return false;
}

Reading Decide(const LineEvidence& e, bool utf8Marked, const std::string& codePage) {
    bool multiByte = IsMultiByteCodePage(codePage);
    // Every line that reads as UTF-8 mixes scripts in two-byte forms, as GBK
    // passing for UTF-8 by chance does, and nothing shows UTF-8 otherwise.
    if (multiByte && !utf8Marked && e.utf8 > 0 && e.mixingScripts == e.utf8)
        return Reading::kCodePage;
    if (e.codePage == 0) return e.utf8 > 0 || utf8Marked ? Reading::kUtf8 : Reading::kCodePage;
    // A single-byte code page decodes almost any bytes: a few of its lines
    // among many of UTF-8 are more likely stray bytes, kept as they are.
    if (!multiByte && e.codePage * kStrayShare <= e.utf8) return Reading::kUtf8;
    if (utf8Marked) return Reading::kLineByLine;
    if (e.utf8 == 0) return Reading::kCodePage;
    // Code-page text is now and then well-formed UTF-8 by chance: a GBK
    // character is a two-byte UTF-8 sequence about one time in six. Such
    // lines are the code page's own too (it decodes them whole), and they
    // are a minority of its lines; any line that only UTF-8 reads, or more
    // of them, shows UTF-8 text beside the code page's.
    uint64_t share = multiByte ? 1 : kStrayShare;
    if (e.utf8Only == 0 && e.utf8 * share <= e.codePage) return Reading::kCodePage;
    return Reading::kLineByLine;
}

bool DecodesAsText(std::string_view kept) {
    if (HasEscape(kept)) return false;
    const char* p = kept.data();
    size_t n = kept.size();
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time past those that begin none of the marks below
    // (C2, EE, EF): Chinese text's leads are E3..E9.
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i c2 = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2)));
        __m128i ee = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xEE)));
        __m128i ef = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xEF)));
        unsigned m =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(c2, _mm_or_si128(ee, ef))));
        if (m != 0) {
            i += static_cast<unsigned>(__builtin_ctz(m));
            break;
        }
    }
#endif
    for (; i + 1 < n; ++i) {
        unsigned char b = static_cast<unsigned char>(p[i]);
        unsigned char next = static_cast<unsigned char>(p[i + 1]);
        // C1 controls, U+0080..U+009F (C2 80..9F): what windows-1252 and
        // windows-1251 make of the bytes they lack.
        if (b == 0xC2 && next <= 0x9F) return false;
        // The Private Use Area, U+E000..U+F8FF: EE xx xx, or EF 80..A3 xx.
        if (b == 0xEE || (b == 0xEF && next <= 0xA3)) return false;
        // U+FFFD, where a converter put its own replacement.
        if (b == 0xEF && next == 0xBF && i + 2 < n && static_cast<unsigned char>(p[i + 2]) == 0xBD)
            return false;
    }
    return true;
}

LineEvidence WeighText(std::string_view raw, const std::string& codePage, std::string& kept,
                       uint64_t& escapedLines) {
    kept.clear();
    AppendKeptFromCodePage(kept, raw, codePage);
    LineEvidence e;
    WeighDecoded(raw, kept, true, e, escapedLines);
    return e;
}

void WeighDecoded(std::string_view raw, std::string_view kept, bool endsFile, LineEvidence& e,
                  uint64_t& escapedLines) {
    if (!HasHighByte(raw)) return;
    // Most runs of a code page's text decode as text whole: then the lines
    // of `raw` alone are looked at.
    if (DecodesAsText(kept)) {
        const char* p = raw.data();
        size_t n = raw.size();
        ForEachHighLine(p, n, [&](size_t begin, size_t end, size_t high) {
            // Where the first character beyond ASCII cannot begin UTF-8, the
            // line is the code page's, but for a cut last one.
            std::string_view line(p + begin, end - begin);
            bool unended = endsFile && end == n;
            e.Add(MayBeUtf8({p + high, end - high}) || unended ? KindOfLine(line, true, unended)
                                                               : LineKind::kCodePage);
        });
        return;
    }
    ForEachLinePair(raw, kept, [&](const Line& r, const Line& k) {
        if (!HasHighByte(r.bytes)) return;
        escapedLines += HasEscape(k.bytes);
        e.Add(KindOfLine(r.bytes, DecodesAsText(k.bytes), endsFile && r.unended));
    });
}

uint64_t AppendKeptLineByLine(std::string& out, std::string_view raw, const std::string& codePage,
                              bool utf8Majority, bool endsFile) {
    uint64_t escaped = 0;
    // Consecutive lines of the code page are decoded in one call.
    size_t stretchBegin = 0, stretchEnd = 0;
    std::string decoded;
    auto flush = [&] {
        if (stretchEnd == stretchBegin) return;
        std::string_view stretch = raw.substr(stretchBegin, stretchEnd - stretchBegin);
        decoded.clear();
        AppendKeptFromCodePage(decoded, stretch, codePage);
        ForEachLinePair(stretch, decoded, [&](const Line& r, const Line& k) {
            if (DecodesAsText(k.bytes) || !utf8Majority) {
                escaped += HasEscape(k.bytes);
                out.append(k.withEnd);
                return;
            }
            ++escaped;
            AppendKeptFromUtf8(out, r.bytes);
            out.append(r.withEnd.substr(r.bytes.size()));
        });
        stretchBegin = stretchEnd;
    };
    for (size_t i = 0; i < raw.size();) {
        Line r = LineAt(raw, i);
        size_t next = i + r.withEnd.size();
        bool high = false;
        bool utf8 = IsWellFormedUtf8(r.bytes, high);
        bool cut = !utf8 && endsFile && r.unended && IsCutUtf8(r.bytes);
        // ASCII reads the same either way: it joins a stretch under way.
        bool open = stretchEnd > stretchBegin;
        if ((!utf8 && !cut) || (!high && open)) {
            stretchEnd = next;
        } else {
            flush();
            if (utf8) {
                out.append(r.withEnd);
            } else {
                ++escaped;
                AppendKeptFromUtf8(out, r.bytes);
            }
            stretchBegin = stretchEnd = next;
        }
        i = next;
    }
    flush();
    return escaped;
}

}  // namespace velmora
