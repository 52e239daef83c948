// How a number text file's bytes stand for characters, and the one form the
// lists keep entries in.
//
// Kept form: every entry is UTF-8, whatever file or box it came from. A byte
// that its file's encoding cannot decode is kept as its escape, the lone
// surrogate U+DC00 + byte written as UTF-8 writes a code point (ED B0..B3 xx),
// as Python's surrogateescape does: it equals only itself and goes back out
// as that very byte. Nothing else in the kept form is a surrogate. Bytes that
// are not well-formed UTF-8 at all (an entry added by hand) mean themselves
// too, byte for byte, as an escape of each would.
//
// Each file's encoding is decided once, where it is read (TextEncoding), and
// the output's once, where it is written (EntryEncoder). Everything here is
// portable; the code pages themselves are the platform's (core/text/CodePage.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/CodePage.h"
#include "core/text/LineScan.h"

namespace velmora {

struct TextEncoding {
    enum class Form : uint8_t { CodePage, Utf8, Utf16LE, Utf16BE };
    Form form = Form::CodePage;
    // The file begins with a byte-order mark (or is to begin with one).
    bool bom = false;
    // For Form::CodePage: which one, as CodePage.h names them; "UTF-8" is
    // UTF-8 taken for the system's code page (the file was ASCII alone).
    // For a file read line by line, the code page of its lines that are not
    // UTF-8.
    std::string codePage;
    // Each line was read as UTF-8 where it is well-formed UTF-8, else in
    // `codePage`; `form` is what most of its lines are (Utf8 or CodePage).
    bool lineByLine = false;

    bool operator==(const TextEncoding&) const = default;
    bool IsUtf8() const { return form == Form::Utf8 || codePage == "UTF-8"; }
    // "UTF-8", "UTF-8 with BOM", "UTF-16LE", "windows-936", "UTF-8 and
    // GB18030, line by line", ...
    std::string Name() const;

    static TextEncoding OfCodePage(std::string codePage) {
        return {Form::CodePage, false, std::move(codePage)};
    }
    static TextEncoding Utf8(bool bom) { return {Form::Utf8, bom, {}}; }
    // What the output is written in when the new data was read as this
    // under `locale`: UTF-16 of either order becomes UTF-16LE with its mark,
    // which every Windows program opens; a file read line by line is written
    // as most of its lines were; the code page files are read in under a
    // UTF-8 locale is written as Windows writes that language (GB18030 read
    // as windows-936: never four-byte forms that code page 936 lacks); the
    // rest stays as it was read.
    TextEncoding ForOutput(const LocaleSettings& locale) const;
};

// The encoding a file's first bytes show without reading further: a
// byte-order mark, or UTF-16 without one, by what its 16-bit units show
// against what the same bytes would be as 8-bit text (README, "Encodings").
// `head` is the whole file or at least its first 64 KiB. nullopt for 8-bit
// text, whose encoding only the whole file tells. Thread-safe.
std::optional<TextEncoding> EncodingByMark(std::string_view head);
// The length of the mark the encoding's file begins with.
size_t MarkLength(const TextEncoding& encoding);

// Whether `bytes` is well-formed UTF-8; `high` is set when a byte is above 0x7F.
bool IsWellFormedUtf8(std::string_view bytes, bool& high);

// Kept form from UTF-8 bytes: well-formed characters as they are, every
// byte of an ill-formed sequence escaped.
void AppendKeptFromUtf8(std::string& out, std::string_view bytes);
// Kept form from a code page's decoding, where each lone surrogate is the
// escape of an undecodable byte (DecodeLossless gives them so).
void AppendKeptFromUtf16(std::string& out, std::u16string_view text);
// Kept form from bytes in `codePage`, decoded a run of whole lines at a time.
void AppendKeptFromCodePage(std::string& out, std::string_view bytes, const std::string& codePage);

// Calls f(run) for runs of `bytes` of whole lines, their ends found in
// `units`, each at most `longest` bytes but for a longer line, which goes
// whole; the last run may end without a line end (or inside a unit).
template <typename F>
void ForEachRunOfLines(std::string_view bytes, size_t longest, F f, LineUnits units = {}) {
    const size_t w = units.width;
    auto endsBefore = [&](size_t cut) { return units.EndsAt(bytes.data() + cut - w); };
    while (!bytes.empty()) {
        size_t cut = bytes.size() <= longest ? bytes.size() : longest / w * w;
        while (cut < bytes.size() && cut > 0 && !endsBefore(cut)) cut -= w;
        if (cut == 0) {
            cut = std::max(w, std::min(bytes.size(), longest) / w * w);
            while (cut < bytes.size() && !endsBefore(cut)) cut += w;
            cut = std::min(cut, bytes.size());
        }
        f(bytes.substr(0, cut));
        bytes.remove_prefix(cut);
    }
}
// Kept form from UTF-16 bytes of the file's order; a lone surrogate there is
// kept as the escapes of its two bytes, low byte first, so a UTF-16LE output
// gives the same code unit back.
void AppendKeptFromUtf16Bytes(std::string& out, std::string_view bytes, bool bigEndian);

// Whether the kept form `kept` holds an escaped byte.
bool HasEscape(std::string_view kept);
// How many lines of the kept text `kept` (ended by CR, LF or NUL) hold one.
uint64_t LinesWithEscape(std::string_view kept);

// The characters of a kept entry as UTF-16, each escape (and each byte of
// an ill-formed sequence) the lone surrogate U+DC00 + byte.
std::u16string DecodeKept(std::string_view kept);

// Writes kept entries in one encoding.
class EntryEncoder {
  public:
    explicit EntryEncoder(TextEncoding target);
    const TextEncoding& Target() const { return target_; }
    // Whether `kept` goes out as its own bytes: ASCII in an ASCII code page,
    // UTF-8 without escapes in UTF-8.
    bool Verbatim(std::string_view kept) const;
    // Appends `kept` in the target encoding, escapes as their bytes; false,
    // with `out` as it was, where the target cannot carry one of its
    // characters. UTF-16 carries no escaped byte but the two of a lone
    // surrogate read from UTF-16; the others carry no escape of an ASCII byte
    // (one of those two), which could be a line end.
    bool Append(std::string& out, std::string_view kept) const;
    // The last resort: Append, with each character or byte it cannot carry
    // as U+FFFD (or "?" where even that cannot be carried).
    void AppendReplacing(std::string& out, std::string_view kept) const;
    // The mark the output begins with.
    std::string_view Mark() const;

  private:
    TextEncoding target_;
    bool utf8_, utf16_;
};

}  // namespace velmora
