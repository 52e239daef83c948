/*
 * Reads a regular file into one buffer, settles how its bytes stand for characters and cuts the
 * result into line spans. ParseNumberText takes its buffer by value: a body already in the kept
 * form is moved through uncopied, while anything else is decoded into a string that replaces it.
 * The spans are offsets into the text stored beside them, so the two must stay together.
 */
#include "core/text/TextFile.h"

#include <algorithm>
#include <new>

#include "core/base/Errors.h"
#include "core/text/EncodingEvidence.h"

namespace velmora {

// `size` is the end position in `text`, not a count from `begin`, and offsets count from text[0].
// "a\r\n\nb" from 0 gives the spans (0,1), (3,0) and (4,1): CR LF is one end, the lone LF an empty
// line.
std::vector<Span> SplitLines(const char* text, uint64_t begin, uint64_t size) {
    std::vector<Span> lines;
    uint64_t i = begin;
    while (i < size) {
        uint64_t start = i;
        while (i < size) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c <= '\r' && (c == '\r' || c == '\n' || c == '\0')) break;
            ++i;
        }
        uint64_t length = i - start;
        // Span keeps a 32-bit length, so the cast below would silently shorten a longer line.
        if (length > UINT32_MAX) throw ETooLarge(ETooLarge::kLine);
        lines.push_back({start, static_cast<uint32_t>(length)});
        if (i < size && text[i] == '\r') {
            ++i;
            if (i < size && text[i] == '\n') ++i;
        } else if (i < size) {
            ++i;  // LF or NUL
        }
    }
    return lines;
}

NumberText ParseNumberText(Buffer raw, const LocaleSettings& locale) {
    std::string_view all(raw.Data(), raw.Size());
    NumberText out;
    std::optional<TextEncoding> marked = EncodingByMark(all);
    std::string_view body = all.substr(marked ? MarkLength(*marked) : 0);
    const std::string& codePage = locale.FileCodePage();
    std::string kept;
    bool asRead = false;  // the body is already in the kept form
    bool high = false;
    if (marked && marked->form != TextEncoding::Form::Utf8) {
        out.encoding = *marked;
        AppendKeptFromUtf16Bytes(kept, body, marked->form == TextEncoding::Form::Utf16BE);
    } else if (IsWellFormedUtf8(body, high) &&
               // A small file may be code-page text passing for UTF-8: weighed below.
               (!high || marked || codePage == "UTF-8" || body.size() > kWeighedWhenUtf8)) {
        asRead = true;
        out.encoding = marked ? *marked
                       : high ? TextEncoding::Utf8(false)
                              : TextEncoding::OfCodePage(locale.codePage);
    } else if (codePage == "UTF-8") {
        out.encoding = marked ? *marked : TextEncoding::OfCodePage("UTF-8");
        AppendKeptFromUtf8(kept, body);
    } else {
        // Each line weighed, as a file read in pieces is.
        uint64_t escaped = 0;
        LineEvidence evidence = WeighText(body, codePage, kept, escaped);
        switch (Decide(evidence, marked.has_value(), codePage)) {
            // What WeighText left in `kept` serves as it stands here; the other two readings clear
            // it and decode the body again.
            case Reading::kCodePage:
                out.encoding = TextEncoding::OfCodePage(codePage);
                break;
            case Reading::kUtf8:
                out.encoding = marked ? *marked : TextEncoding::Utf8(false);
                kept.clear();
                AppendKeptFromUtf8(kept, body);
                break;
            case Reading::kLineByLine: {
                // A tie goes to UTF-8.
                bool utf8Majority = evidence.utf8 >= evidence.codePage;
                out.encoding = {
                    utf8Majority ? TextEncoding::Form::Utf8 : TextEncoding::Form::CodePage,
                    marked.has_value(), codePage, true};
                kept.clear();
                AppendKeptLineByLine(kept, body, codePage, utf8Majority, true);
                break;
            }
        }
    }
    size_t skip = 0;
    if (asRead) {
        out.text = std::move(raw);
        // The mark stays in the buffer and the lines start after it, at offset 3 for a UTF-8 mark.
        skip = all.size() - body.size();
    } else {
        // `all` and `body` look into `raw`, so their bytes must not be read from here on.
        raw.Clear();
        out.text.Append(kept);
    }
    out.lines = SplitLines(out.text.Data(), skip, out.text.Size());
    // Text taken as read is well-formed UTF-8, which cannot contain a surrogate, so its count
    // stays 0.
    if (!asRead)
        for (const Span& s : out.lines)
            out.escapedLines += HasEscape(out.text.View(s.offset, s.length));
    return out;
}

Buffer ReadWholeFile(const std::string& path) {
    InputFile file(path);
    Buffer buffer;
    try {
        buffer.Reserve(static_cast<size_t>(file.Size()));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    size_t got = 0, want = static_cast<size_t>(file.Size());
    while (got < want) {
        size_t n = file.Read(buffer.Data() + got, std::min<size_t>(want - got, 1 << 30));
        if (n == 0) break;  // the file shrank: keep what was delivered
        got += n;
    }
    // The size is set from what arrived, which may be less than was reserved.
    buffer.SetSize(got);
    return buffer;
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
    ReplaceFile(path, [bytes](int fd) { WriteAll(fd, bytes); });
}

}  // namespace velmora
