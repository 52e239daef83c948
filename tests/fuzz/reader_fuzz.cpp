// The number-file reader against a plain splitter of the same rules: lines end
// at CR LF, CR, LF or NUL; a UTF-8 byte-order mark is dropped; UTF-16 files are
// decoded first. The first input byte picks the read size, so chunk ends cut
// lines and CR LF pairs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/StringList.h"
#include "core/TextFile.h"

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

    auto rule = std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""});
    TStringList list(rule);
    list.LoadFromFile(path);
    std::vector<std::string> loaded;
    for (int i = 0; i < list.Count(); ++i) loaded.push_back(list.Strings(i));

    Buffer raw;
    raw.Append(data);
    NumberText parsed = ParseNumberText(std::move(raw), LocaleSettings{"UTF-8", ""});
    std::vector<std::string> split;
    for (const Span& s : parsed.lines) split.emplace_back(parsed.text.View(s.offset, s.length));

    if (loaded != split) std::abort();  // streaming and whole-text reading disagree
    if (!LooksLikeUtf16(data) && loaded != Reference(data)) std::abort();
    return 0;
}
