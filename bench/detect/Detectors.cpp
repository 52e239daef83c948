/*
 * Turns each detector's answer into a Verdict: the encoding it named and how many distinct truth
 * lines come out right when the bytes are decoded in it. The two libraries are called in process
 * on the file's bytes, while velmora-cli runs through the shell and is judged by the output file
 * and JSON summary it leaves. Every Velmora::Run reuses the same two files in the work directory,
 * so runs sharing one must not overlap.
 */
#include "bench/detect/Detectors.h"

#include <uchardet.h>
#include <unicode/ucsdet.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>

#include "bench/detect/Text.h"

namespace detect {
namespace {

// Lines read right: the truth's distinct keys found among the keys of the
// lines of `bytes` decoded in `charset`.
size_t LinesRight(const std::string& bytes, const std::string& charset,
                  const std::unordered_set<std::string>& truth) {
    Converter c = Open(charset);
    if (!c) return 0;
    std::u16string text = Decode(bytes, c);
    std::unordered_set<std::string> seen;
    size_t right = 0;
    // The bound is <= because the last line may have no line end: in "a\nb" the second pass finds
    // no '\n', takes end = 3 and leaves at = 4, which stops the loop.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(u'\n', at);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        std::string key = Key(ToUtf8(line));
        // A key counts once however often its line repeats, so the result can't exceed
        // truth.size(), which the tally compares it with for a fully right file.
        if (truth.count(key) && seen.insert(key).second) ++right;
        at = end + 1;
    }
    return right;
}

// The JSON string after `"field":` that follows `after` in `json`.
std::optional<std::string> JsonText(const std::string& json, const std::string& after,
                                    const std::string& field) {
    // A plain text search, not a parse: it takes the first such field after the marker, at
    // whatever depth, and expects no space around the colon.
    size_t at = json.find(after);
    if (at == std::string::npos) return std::nullopt;
    at = json.find("\"" + field + "\":", at);
    if (at == std::string::npos) return std::nullopt;
    at += field.size() + 3;
    if (at >= json.size() || json[at] != '"') return std::nullopt;
    std::string out;
    for (++at; at < json.size() && json[at] != '"'; ++at) {
        // The backslash is dropped and the next character kept, so an escaped quote doesn't end
        // the value.
        if (json[at] == '\\' && at + 1 < json.size()) ++at;
        out += json[at];
    }
    return out;
}

// The ICU converter of an encoding as velmora's summary names it.
std::string CharsetOfSummaryName(std::string name) {
    const std::string bom = " with BOM";
    if (name.ends_with(bom)) name.resize(name.size() - bom.size());
    return name;
}

// Single quotes keep the shell from expanding anything; a quote inside closes the string, adds an
// escaped one and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

Verdict Uchardet(const std::string& bytes, const std::unordered_set<std::string>& truth) {
    uchardet_t u = uchardet_new();
    uchardet_handle_data(u, bytes.data(), bytes.size());
    uchardet_data_end(u);
    // Copied into a string because the returned pointer belongs to the handle deleted next.
    std::string name = uchardet_get_charset(u);
    uchardet_delete(u);
    if (name.empty()) return {"(none)", 0};
    if (!Open(name)) return {name + " (no ICU converter)", 0};
    return {name, LinesRight(bytes, name, truth)};
}

Verdict IcuDetect(const std::string& bytes, const std::unordered_set<std::string>& truth) {
    UErrorCode e = U_ZERO_ERROR;
    UCharsetDetector* d = ucsdet_open(&e);
    ucsdet_setText(d, bytes.data(), static_cast<int32_t>(bytes.size()), &e);
    const UCharsetMatch* m = ucsdet_detect(d, &e);
    // The match and its name belong to the detector, so the name is copied before ucsdet_close.
    std::string name = m && U_SUCCESS(e) ? ucsdet_getName(m, &e) : "";
    ucsdet_close(d);
    if (name.empty()) return {"(none)", 0};
    if (!Open(name)) return {name + " (no ICU converter)", 0};
    return {name, LinesRight(bytes, name, truth)};
}

Velmora::Velmora(std::string cli, fs::path work) : cli_(std::move(cli)), work_(std::move(work)) {
    std::ofstream(work_ / "empty.txt", std::ios::binary);
}

Verdict Velmora::Run(const CorpusFile& f, const std::string& locale,
                     const std::unordered_set<std::string>& truth) const {
    fs::path out = work_ / "out.txt", err = work_ / "summary.json";
    // Without this, a run that writes no output would be scored on the previous file's.
    fs::remove(out);
    // LC_ALL, LC_CTYPE and LC_COLLATE would each override LANG, so they are unset to let the given
    // locale decide.
    std::string command = "env -u LC_ALL -u LC_CTYPE -u LC_COLLATE LANG=" + Quote(locale) + " " +
                          Quote(cli_) + " --summary=json -q -o " + Quote(out.string()) + " " +
                          Quote((work_ / "empty.txt").string()) + " " + Quote(f.path.string()) +
                          " 2>" + Quote(err.string()) + " >/dev/null";
    int status = std::system(command.c_str());
    std::string json = ReadFile(err);
    if (status != 0) return {"(failed: exit " + std::to_string(status) + ")", 0};
    std::optional<std::string> read = JsonText(json, "\"inputs\":", "new");
    std::optional<std::string> written = JsonText(json, "\"added\":{", "encoding");
    if (!read || !written) return {"(no summary)", 0};
    std::string said = *read == *written ? *read : *read + " → " + *written;
    // The output is decoded as written, not as read, so converting a list to another encoding
    // costs no score.
    Converter probe = Open(CharsetOfSummaryName(*written));
    if (!probe) return {said + " (no ICU converter)", 0};
    return {said, LinesRight(ReadFile(out), CharsetOfSummaryName(*written), truth)};
}

}  // namespace detect
