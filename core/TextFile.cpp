#include "core/TextFile.h"

#include <algorithm>
#include <new>

#include "core/CodePage.h"
#include "core/Errors.h"

namespace velmora {
namespace {

// A UTF-16 file without a mark shows itself by zero bytes on one side of
// most code units: digits and line ends are all below U+0100.
int GuessUtf16(const char* p, size_t size) {
    size_t n = std::min<size_t>(size, 1 << 16) & ~size_t{1};
    if (n < 2) return 0;
    size_t evenZeros = 0, oddZeros = 0;
    for (size_t i = 0; i < n; i += 2) {
        evenZeros += p[i] == 0;
        oddZeros += p[i + 1] == 0;
    }
    size_t pairs = n / 2;
    if (pairs < 4) return 0;
    if (oddZeros * 2 >= pairs && evenZeros * 8 < oddZeros) return 1;   // little endian
    if (evenZeros * 2 >= pairs && oddZeros * 8 < evenZeros) return 2;  // big endian
    return 0;
}

}  // namespace

bool LooksLikeUtf16(std::string_view head) {
    if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") return true;
    return GuessUtf16(head.data(), head.size()) != 0;
}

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
        if (length > UINT32_MAX) throw EOutOfMemory();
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

NumberText ParseNumberText(Buffer raw, const std::string& codePage) {
    const char* p = raw.Data();
    size_t size = raw.Size();
    auto starts = [&](std::string_view mark) {
        return size >= mark.size() && std::string_view(p, mark.size()) == mark;
    };
    int utf16 = 0;
    size_t skip = 0;
    if (starts("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (starts("\xFF\xFE")) {
        utf16 = 1, skip = 2;
    } else if (starts("\xFE\xFF")) {
        utf16 = 2, skip = 2;
    } else {
        utf16 = GuessUtf16(p, size);
    }
    NumberText out;
    if (utf16 != 0) {
        std::string converted =
            EncodeFromUtf16(std::string_view(p + skip, size - skip), utf16 == 2, codePage);
        raw.Clear();
        out.text.Append(converted);
        skip = 0;
    } else {
        out.text = std::move(raw);
    }
    out.lines = SplitLines(out.text.Data(), skip, out.text.Size());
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
    buffer.SetSize(got);
    return buffer;
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
    ReplaceFile(path, [bytes](int fd) { WriteAll(fd, bytes); });
}

}  // namespace velmora
