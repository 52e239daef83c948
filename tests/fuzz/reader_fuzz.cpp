// The number-file reader against a plain splitter of the same rules: lines end
// at CR LF, CR, LF or NUL; a UTF-8 byte-order mark is dropped; UTF-16 files are
// decoded first. 8-bit text, in a UTF-8 or a GBK locale, must come back byte
// for byte when each entry is written in the encoding the file was read in,
// but for a file read line by line, in two encodings.
// The first input byte picks the read size, so chunk ends cut lines and CR LF
// pairs, how many pieces the file is read in, and the locale. Read as a sorted list, the file gives
// the entries a sorted list built from the same lines holds. A file refused as not text
// (core/text/FileKind.h) ends the input; FileKindTest tells which are.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/Errors.h"
#include "core/list/EntryReader.h"
#include "core/list/StringList.h"
#include "core/text/TextFile.h"

using namespace velmora;

namespace {

std::vector<std::string> Reference(std::string_view data) {
    if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (c == '\r' || c == '\n' || c == '\0') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    SetLoadChunkSize(1 + bytes[0] % 17);
    // A file in up to eight pieces read on cores of their own, cut anywhere.
    SetPieceSize(1, 1 + (bytes[0] / 17) % 8);
    // Files in UTF-8 only; GBK as Windows reads it; GB18030 under a UTF-8
    // locale; a single-byte code page.
    static const LocaleSettings locales[] = {{"UTF-8", ""},
                                             {"windows-936", "zh_CN"},
                                             {"UTF-8", "zh_CN", "GB18030"},
                                             {"windows-1252", "en_US"}};
    const LocaleSettings& locale = locales[bytes[0] / 64];
    std::string data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

    static std::string path = [] {
        char name[] = "/tmp/velmora-reader-fuzz-XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        return std::string(name);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);

    // One rule for each locale: what a rule learns at its first sort costs
    // more than a run.
    static std::shared_ptr<const Collation> rules[4];
    std::shared_ptr<const Collation>& rule = rules[bytes[0] / 64];
    if (!rule) rule = std::make_shared<const Collation>(locale);
    TStringList list(rule);
    try {
        list.LoadFromFile(path);
    } catch (const ENotText&) {
        // Bytes no text has, refused before any line is read.
        return 0;
    }
    std::vector<std::string> loaded;
    for (int i = 0; i < list.Count(); ++i) loaded.push_back(list.Strings(i));

    Buffer raw;
    raw.Append(data);
    NumberText parsed = ParseNumberText(std::move(raw), locale);
    std::vector<std::string> split;
    for (const Span& s : parsed.lines) split.emplace_back(parsed.text.View(s.offset, s.length));

    if (loaded != split) std::abort();  // streaming and whole-text reading disagree
    if (!(list.Encoding() == parsed.encoding)) std::abort();
    if (list.EscapedLines() != parsed.escapedLines) std::abort();

    // A sorted list read from the file, whose reader sets text entries and
    // ID numbers ending in X apart as it reads, against one built from the
    // whole text's lines.
    TStringList sortedRead(rule), sortedBuilt(rule);
    sortedRead.SetSorted(true);
    sortedBuilt.SetSorted(true);
    sortedRead.LoadFromFile(path);
    sortedBuilt.Assign(parsed);
    if (sortedRead.Count() != sortedBuilt.Count()) std::abort();
    for (int i = 0; i < sortedRead.Count(); ++i)
        if (sortedRead.Strings(i) != sortedBuilt.Strings(i)) std::abort();
    if (EncodingByMark(data) && !EncodingByMark(data)->IsUtf8()) return 0;
    // A file read line by line, in two encodings, goes out in one: its lines
    // do not all come back as their own bytes.
    if (list.Encoding().lineByLine) return 0;
    EntryEncoder encoder(list.Encoding());
    std::vector<std::string> written;
    for (const std::string& entry : loaded) {
        std::string out;
        if (!encoder.Append(out, entry)) std::abort();  // read, but cannot go back
        written.push_back(out);
    }
    if (written != Reference(data)) std::abort();
    return 0;
}
