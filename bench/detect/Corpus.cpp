#include "bench/detect/Corpus.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <utility>

#include "bench/detect/Text.h"

namespace detect {

struct FileEncoding {
    std::string label;    // as the report names it
    std::string charset;  // ICU converter of the lines
    std::string bom;      // bytes the file begins with
    Language lang;
    std::string locale;  // a user of this file's language runs velmora under
    bool wide = false;   // UTF-16: line ends are code units too
    bool multibyte = true;
};

namespace {

const std::vector<FileEncoding> kEncodings = {
    {"GBK", "windows-936", "", Language::Chinese, "zh_CN.UTF-8"},
    {"GB18030 (chars GBK lacks)", "GB18030", "", Language::ChineseRare, "zh_CN.UTF-8"},
    {"Big5", "windows-950", "", Language::Traditional, "zh_TW.UTF-8"},
    {"UTF-8", "UTF-8", "", Language::Chinese, "zh_CN.UTF-8"},
    {"UTF-8 BOM", "UTF-8", "\xEF\xBB\xBF", Language::Chinese, "zh_CN.UTF-8"},
    {"UTF-16LE BOM", "UTF-16LE", "\xFF\xFE", Language::Chinese, "zh_CN.UTF-8", true},
    {"UTF-16LE", "UTF-16LE", "", Language::Chinese, "zh_CN.UTF-8", true},
    {"UTF-16BE BOM", "UTF-16BE", "\xFE\xFF", Language::Chinese, "zh_CN.UTF-8", true},
    {"UTF-16BE", "UTF-16BE", "", Language::Chinese, "zh_CN.UTF-8", true},
    {"windows-1251 (Russian)", "windows-1251", "", Language::Russian, "ru_RU.UTF-8", false, false},
    {"windows-1252 (Western)", "windows-1252", "", Language::Western, "en_US.UTF-8", false, false},
    {"UTF-8 (Russian)", "UTF-8", "", Language::Russian, "ru_RU.UTF-8"},
    {"UTF-8 (Western)", "UTF-8", "", Language::Western, "en_US.UTF-8"},
};

const FileEncoding& EncodingNamed(const std::string& label) {
    for (const FileEncoding& e : kEncodings)
        if (e.label == label) return e;
    Die("no encoding " + label);
}

struct Part {
    const FileEncoding* encoding;
    std::vector<std::string> lines;  // the truth, as UTF-8
};

std::string LineEnd(const FileEncoding& e, bool crlf) {
    return EncodeOrDie(crlf ? "\r\n" : "\n", e.charset);
}

// The bytes of one part's lines, each ended.
std::string PartBytes(const Part& p, bool crlf) {
    std::string out;
    for (const std::string& line : p.lines)
        out += EncodeOrDie(line, p.encoding->charset) + LineEnd(*p.encoding, crlf);
    return out;
}

// Inside the last character of more than one byte (UTF-16: the last unit)
// of the last line, where its first byte ends the file.
std::optional<std::string> CutBytes(const Part& p, bool crlf) {
    const FileEncoding& e = *p.encoding;
    std::string head;
    for (size_t i = 0; i + 1 < p.lines.size(); ++i)
        head += EncodeOrDie(p.lines[i], e.charset) + LineEnd(e, crlf);
    std::string last;
    std::optional<size_t> cut;
    for (const std::string& cp : CodePoints(p.lines.back())) {
        std::string bytes = EncodeOrDie(cp, e.charset);
        // Two bytes of a four-byte character (GB18030, UTF-8), else one.
        if (bytes.size() > 1) cut = last.size() + (bytes.size() == 4 ? 2 : 1);
        last += bytes;
    }
    if (!cut) return std::nullopt;
    return head + last.substr(0, *cut);
}

std::string StrayLine(const FileEncoding& e, bool crlf) {
    // A lone surrogate in UTF-16; bytes no 8-bit text has, elsewhere.
    std::string stray =
        e.wide ? (e.charset == "UTF-16LE" ? std::string("\x00\xD8", 2) : std::string("\xD8\x00", 2))
               : std::string("\xFF\xFE\xFD");
    return stray + LineEnd(e, crlf);
}

const char* KindName(Kind k) {
    return k == Kind::Names ? "names" : k == Kind::Numbers ? "numbers" : "mixed";
}

}  // namespace

std::vector<std::string> Corpus::Lines(Random& r, Language lang, Kind kind, size_t n,
                                       bool lastLineWide) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back(Entry(r, sources_, lang, kind));
    // A cut needs a character of several bytes in the last line.
    if (lastLineWide && kind != Kind::Numbers) out.back() = Name(r, sources_, lang);
    return out;
}

void Corpus::Add(const std::string& category, const std::string& kind, const std::string& locale,
                 const std::string& bytes, size_t lines, std::vector<std::string> truth) {
    CorpusFile f;
    f.category = category;
    f.kind = kind;
    f.lines = lines;
    f.locale = locale;
    f.path = dir_ / (std::to_string(files_.size()) + ".txt");
    std::ofstream(f.path, std::ios::binary) << bytes;
    f.truth = std::move(truth);
    files_.push_back(std::move(f));
}

std::vector<CorpusFile> Corpus::Build() {
    uint64_t seed = 1;
    for (const FileEncoding& e : kEncodings) AddEncoding(e, seed);
    AddLookalikes(seed);
    AddJoined(seed);
    return std::move(files_);
}

// Every file of one encoding: clean, cut and with a stray line, of each kind
// and size.
void Corpus::AddEncoding(const FileEncoding& e, uint64_t& seed) {
    // Files of a few lines are where a rule has least to go on: more of them.
    const std::vector<std::pair<size_t, int>> sizes = {{1, 4},  {2, 4},   {5, 4},
                                                       {30, 2}, {300, 1}, {3000, 1}};
    bool extraLanguage = e.label.find('(') != std::string::npos && e.charset == "UTF-8";
    std::vector<Kind> kinds = {Kind::Names, Kind::Mixed};
    // Numbers alone are ASCII in every 8-bit encoding: one row of them (UTF-8) is enough.
    if (e.wide || !e.bom.empty() || e.label == "UTF-8") kinds.push_back(Kind::Numbers);
    for (const char* damage : {"clean", "cut", "stray line"}) {
        std::string d = damage;
        if (extraLanguage && d != "clean") continue;
        if (d == "cut" && !e.multibyte) continue;
        for (Kind kind : kinds) {
            bool ascii = kind == Kind::Numbers && !e.wide && e.bom.empty();
            std::string category = ascii ? "ASCII numbers · " + d : e.label + " · " + d;
            // ASCII digits have no character to cut inside.
            if (kind == Kind::Numbers && !e.wide && d == "cut") continue;
            for (auto [n, copies] : sizes) {
                // A cut one-line file leaves nothing to read right.
                if (d == "cut" && n == 1) continue;
                for (int c = 0; c < copies; ++c) AddSpoiled(e, d, kind, n, category, seed++);
            }
        }
    }
}

// One file of `n` lines in `e`: clean, or as `damage` spoils it.
void Corpus::AddSpoiled(const FileEncoding& e, const std::string& damage, Kind kind, size_t n,
                        const std::string& category, uint64_t seed) {
    Random r(seed);
    bool crlf = r.Below(4) != 0;
    Part p{&e, Lines(r, e.lang, kind, n, damage == "cut")};
    std::string bytes = e.bom;
    std::vector<std::string> truth = p.lines;
    size_t written = n;
    if (damage == "clean") {
        bytes += PartBytes(p, crlf);
    } else if (damage == "cut") {
        std::optional<std::string> cut = CutBytes(p, crlf);
        if (!cut) Die("no character to cut in " + category);
        bytes += *cut;
        truth.pop_back();
    } else {
        // Never first: FF FE there is a byte-order mark.
        size_t at = n == 1 ? 1 : n / 2;
        Part before{&e, {p.lines.begin(), p.lines.begin() + at}};
        Part after{&e, {p.lines.begin() + at, p.lines.end()}};
        bytes += PartBytes(before, crlf) + StrayLine(e, crlf) + PartBytes(after, crlf);
        ++written;
    }
    Add(category, KindName(kind), e.locale, bytes, written, truth);
}

// GBK names whose bytes happen to be well-formed UTF-8 (1 to 3 in 100 of
// two or three characters): a file of one or two of them, or of one and
// a number, has nothing else to tell it from UTF-8.
void Corpus::AddLookalikes(uint64_t& seed) {
    const FileEncoding& gbk = EncodingNamed("GBK");
    std::vector<std::string> lookalikes;
    for (Random r(seed++); lookalikes.size() < 24;) {
        std::string name = ChineseName(r, sources_);
        std::string bytes = EncodeOrDie(name, gbk.charset);
        if (DecodesWhole(bytes, "UTF-8")) lookalikes.push_back(name);
    }
    for (size_t i = 0; i + 2 <= lookalikes.size(); i += 2) {
        Random r(seed++);
        std::vector<std::string> lines = {lookalikes[i]};
        if (i % 6 == 2) lines.push_back(lookalikes[i + 1]);
        if (i % 6 == 4) lines.push_back(Phone(r));
        Part p{&gbk, lines};
        Add("GBK · well-formed UTF-8 by chance", "names", gbk.locale, PartBytes(p, true),
            lines.size(), lines);
    }
}

// A UTF-8 list and a GBK list in one file, as a copy and paste from two
// sources leaves them; the truth is each part in its own encoding.
void Corpus::AddJoined(uint64_t& seed) {
    const FileEncoding& gbk = EncodingNamed("GBK");
    const FileEncoding& utf8 = EncodingNamed("UTF-8");
    for (bool utf8First : {true, false}) {
        for (auto [a, b] : {std::pair{1, 1}, std::pair{1, 10}, std::pair{10, 1}}) {
            std::string category = std::string(utf8First ? "UTF-8 + GBK " : "GBK + UTF-8 ") +
                                   std::to_string(a) + ":" + std::to_string(b);
            for (size_t unit : {2, 20, 200}) {
                for (Kind kind : {Kind::Names, Kind::Mixed}) {
                    Random r(seed++);
                    bool crlf = r.Below(4) != 0;
                    Part first{utf8First ? &utf8 : &gbk,
                               Lines(r, Language::Chinese, kind, unit * a, false)};
                    Part second{utf8First ? &gbk : &utf8,
                                Lines(r, Language::Chinese, kind, unit * b, false)};
                    std::vector<std::string> truth = first.lines;
                    truth.insert(truth.end(), second.lines.begin(), second.lines.end());
                    Add(category, KindName(kind), "zh_CN.UTF-8",
                        PartBytes(first, crlf) + PartBytes(second, crlf), truth.size(), truth);
                }
            }
        }
    }
}

}  // namespace detect
