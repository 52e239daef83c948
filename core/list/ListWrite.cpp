// Writing a list out: every entry followed by CR LF, in the output's
// encoding, through one small buffer, so the text is never held whole.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <functional>
#include <memory>
#include <span>

#include "core/list/StringList.h"
#include "core/text/TextFile.h"

namespace velmora {
namespace {

// f(w) for each of the store's words while it gives true, each text fetched
// a little ahead: a sorted list's texts lie in the order they were read.
// False where f stopped it.
template <typename F>
bool ForEachWord(const EntryStore& store, F f) {
    constexpr size_t kAhead = 16;
    std::span<const uint64_t> words = store.Words();
    for (size_t i = 0; i < words.size(); ++i) {
        if (i + kAhead < words.size() && !EntryStore::IsPacked(words[i + kAhead]))
            store.FetchText(words[i + kAhead]);
        if (!f(words[i])) return false;
    }
    return true;
}

// Bytes an entry of digits needs in the output: its longest kind and CR LF,
// more than the vector store's 16 bytes and CR LF.
constexpr size_t kPackedBytes = packed::kMaxWide + 2;

// Writes a packed entry and CR LF at `p`, which has kPackedBytes bytes.
char* PutPacked(char* p, uint64_t w) {
    size_t n = packed::Length(w);
    if (packed::KindOf(w) != packed::Kind::kShort) {
        packed::Write(w, p);
    } else {
#if defined(__SSE2__)
        // Its nibbles, first digit first, spread one to a byte.
        static_assert(packed::kFirstShift == 56 && packed::kNibbleBits == 4);
        __m128i v = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(w << 4)));
        __m128i low = _mm_set1_epi8(0x0F);
        __m128i digits =
            _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(v, 4), low), _mm_and_si128(v, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_add_epi8(digits, _mm_set1_epi8('0' - 1)));
#else
        packed::Write(w, p);
#endif
    }
    p[n] = '\r';
    p[n + 1] = '\n';
    return p + n + 2;
}

// Every entry and CR LF to `put`, through `encoder` where there is one, else
// as the store keeps it.
void WriteEntries(const EntryStore& store, const std::function<void(std::string_view)>& put,
                  const EntryEncoder* encoder) {
    // One small buffer, reused: the text is never held whole.
    constexpr size_t kChunk = size_t{1} << 20;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    char* const begin = chunk.get();
    char* const end = begin + kChunk;
    char* p = begin;
    std::string converted;
    ForEachWord(store, [&](uint64_t w) {
        if (EntryStore::IsPacked(w)) {
            if (end - p < static_cast<ptrdiff_t>(kPackedBytes))
                put({begin, static_cast<size_t>(p - begin)}), p = begin;
            p = PutPacked(p, w);
            return true;
        }
        std::string_view v = store.TextOf(w);
        if (encoder != nullptr && !encoder->Verbatim(v)) {
            converted.clear();
            if (!encoder->Append(converted, v)) encoder->AppendReplacing(converted, v);
            v = converted;
        }
        if (static_cast<size_t>(end - p) < v.size() + 2) {
            put({begin, static_cast<size_t>(p - begin)});
            p = begin;
            if (v.size() + 2 > kChunk) {
                put(v);
                put("\r\n");
                return true;
            }
        }
        if (!v.empty()) std::memcpy(p, v.data(), v.size());
        p += v.size();
        *p++ = '\r';
        *p++ = '\n';
        return true;
    });
    if (p != begin) put({begin, static_cast<size_t>(p - begin)});
}

}  // namespace

TextEncoding TStringList::Encoding() const {
    return encoding_ ? *encoding_ : TextEncoding::OfCodePage(collation_->Settings().codePage);
}

TextEncoding TStringList::WritableEncoding(const TextEncoding& wanted) const {
    auto carries = [&](const TextEncoding& encoding) {
        EntryEncoder encoder(encoding);
        std::string scratch;
        return ForEachWord(store_, [&](uint64_t w) {
            if (EntryStore::IsPacked(w)) return true;
            std::string_view v = store_.TextOf(w);
            if (encoder.Verbatim(v)) return true;
            scratch.clear();
            return encoder.Append(scratch, v);
        });
    };
    // UTF-8 carries all but lone surrogates from UTF-16, which UTF-16
    // carries; where both kinds stand together, UTF-8 replaces those.
    for (const TextEncoding& encoding :
         {wanted, TextEncoding::Utf8(true), TextEncoding{TextEncoding::Form::Utf16LE, true, {}}})
        if (carries(encoding)) return encoding;
    return TextEncoding::Utf8(true);
}

void TStringList::WriteText(const std::function<void(std::string_view)>& put,
                            const TextEncoding& encoding) const {
    EntryEncoder encoder(encoding);
    if (!encoder.Mark().empty()) put(encoder.Mark());
    if (encoding.form != TextEncoding::Form::Utf16LE &&
        encoding.form != TextEncoding::Form::Utf16BE)
        return WriteEntries(store_, put, &encoder);
    // Written as kept, then each piece, whole entries with their line ends,
    // in UTF-16.
    std::string wide;
    WriteEntries(
        store_,
        [&](std::string_view piece) {
            wide.clear();
            if (!encoder.Append(wide, piece)) encoder.AppendReplacing(wide, piece);
            put(wide);
        },
        nullptr);
}

Buffer TStringList::Text() const {
    Buffer out;
    WriteText([&](std::string_view bytes) { out.Append(bytes); }, WritableEncoding(Encoding()));
    return out;
}

TextEncoding TStringList::SaveToFile(const std::string& path, const TextEncoding& wanted) const {
    TextEncoding encoding = WritableEncoding(wanted);
    ReplaceFile(path, [&](int fd) {
        WriteText([fd](std::string_view bytes) { WriteAll(fd, bytes); }, encoding);
    });
    return encoding;
}

TextEncoding TStringList::SaveToDescriptor(int fd, const TextEncoding& wanted) const {
    TextEncoding encoding = WritableEncoding(wanted);
    WriteText([fd](std::string_view bytes) { WriteAll(fd, bytes); }, encoding);
    return encoding;
}

}  // namespace velmora
