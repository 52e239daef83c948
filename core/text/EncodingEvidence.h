// What the lines of 8-bit text show about its encoding, weighed over the whole
// file, and how a file is read once they are weighed.
//
// Each line beyond ASCII is one piece of evidence: well-formed UTF-8; not
// UTF-8 but decoded whole by the file's code page; or neither (stray bytes,
// a character cut short). One ill-formed line therefore never turns a UTF-8
// list into mojibake, and GBK text that is by chance well-formed UTF-8 here
// and there stays GBK. The rule and its margins are in the README
// ("Encodings").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Where the bytes of a line lead.
enum class LineKind : uint8_t {
    kAscii,              // nothing beyond ASCII: no evidence
    kUtf8,               // well-formed UTF-8 of two-byte forms that the code page decodes too
    kUtf8MixingScripts,  // the same, its letters of more than one script
    kUtf8Only,           // well-formed UTF-8 that code-page text hardly ever passes for
    kCodePage,           // not UTF-8; the code page decodes every byte
    kNeither,            // neither decodes every byte
};

struct LineEvidence {
    uint64_t utf8 = 0;           // lines of the three kinds of UTF-8
    uint64_t utf8Only = 0;       // kUtf8Only lines
    uint64_t mixingScripts = 0;  // kUtf8MixingScripts lines
    uint64_t codePage = 0;
    uint64_t neither = 0;

    void Add(LineKind kind);
    // The lines of another part of the file too.
    LineEvidence& operator+=(const LineEvidence& other) {
        utf8 += other.utf8;
        utf8Only += other.utf8Only;
        mixingScripts += other.mixingScripts;
        codePage += other.codePage;
        neither += other.neither;
        return *this;
    }
};

// The kind of `line` (without its line end), where `codePageDecodes` tells
// whether the file's code page decodes all of it as text. `endsFile`: the file's last
// line, without a line end, which a copy cut short may end inside a UTF-8
// character: such a line counts as UTF-8 where the rest of it is, and the
// code page's reading of it does not count.
LineKind KindOfLine(std::string_view line, bool codePageDecodes, bool endsFile);

// How many bytes at the end of `line` begin a UTF-8 character that they do
// not finish: 0 to 3.
size_t CutUtf8Tail(std::string_view line);

enum class Reading : uint8_t { kUtf8, kCodePage, kLineByLine };

// How a file whose lines showed `e` is read. `utf8Marked`: it begins with
// UTF-8's byte-order mark, so it is never read in the code page whole.
// `codePage`: the one its other lines would be in.
Reading Decide(const LineEvidence& e, bool utf8Marked, const std::string& codePage);

// Whether `codePage` has characters of two or more bytes (GBK, GB18030,
// Big5, Shift-JIS, UHC), whose text is more often well-formed UTF-8 by
// chance than a single-byte code page's.
bool IsMultiByteCodePage(const std::string& codePage);

// Whether `kept`, a line's decoding in a code page, is text: no byte left
// undecoded, no C1 control (windows-1252 and -1251 decode every byte, those
// they lack as C1 controls), no character of the Private Use Area (where
// code page 936 puts bytes such as FF that GBK text never holds), no U+FFFD.
bool DecodesAsText(std::string_view kept);

// Weighs the lines of `raw`, whole lines of a file's bytes, against `kept`,
// the code page's lossless decoding of the same lines (line for line, as no
// line end is part of another character in any code page). `endsFile`: the
// last of them is the file's last line. Adds to `e`, and to `escapedLines`
// the number of lines whose decoding holds an escape.
void WeighDecoded(std::string_view raw, std::string_view kept, bool endsFile, LineEvidence& e,
                  uint64_t& escapedLines);

// The evidence of `raw`, a whole file's lines, decoded in `codePage` into
// `kept` (the code page's reading of it); adds to `escapedLines` as
// WeighDecoded does.
LineEvidence WeighText(std::string_view raw, const std::string& codePage, std::string& kept,
                       uint64_t& escapedLines);

// A file of at most this many bytes that is well-formed UTF-8 whole may
// still be code-page text that passes for it by chance (a few short lines:
// one GBK character in six is a two-byte UTF-8 form); a longer one never
// did, so only these are weighed line by line.
constexpr size_t kWeighedWhenUtf8 = size_t{1} << 16;

// Appends the kept form of `raw`, whole lines of a file read line by line:
// a line that is well-formed UTF-8 as it is, the others decoded in
// `codePage`; a line the code page does not decode as text (DecodesAsText)
// goes by `utf8Majority` (UTF-8, its ill-formed bytes escaped, or the code
// page). `endsFile` as above.
// Gives the number of lines that hold an escape.
uint64_t AppendKeptLineByLine(std::string& out, std::string_view raw, const std::string& codePage,
                              bool utf8Majority, bool endsFile);

}  // namespace velmora
