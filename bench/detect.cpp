// Compares three ways of deciding a list file's encoding by what the user
// gets: the lines read right. It writes a corpus of name and number lists in
// the encodings users keep (Chinese names drawn from fortunes-zh), clean and
// spoiled as files get spoiled (cut inside a character, one stray line, a
// UTF-8 list and a GBK list joined), then
//   uchardet and ICU's charset detection: the file is decoded in the encoding
//     each names and its lines compared with the truth;
//   velmora-cli (OLD empty, NEW the file): its output is read in the encoding
//     its summary says it wrote, and its entries compared with the truth as
//     a set (velmora drops repeats, ignores case and sorts).
// Lines are compared by their caseless key (NFD, simple case folding, NFC),
// as velmora compares entries. A cut last line or a stray line is in no
// truth: nothing can read them right, and the rest of the file is the score.
// Prints a Markdown report.
//
//   velmora-detect --cli PATH [--fortunes DIR] [--work DIR] [--locale L]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench/detect/Corpus.h"
#include "bench/detect/Detectors.h"
#include "bench/detect/Entries.h"
#include "bench/detect/Text.h"

namespace {

using namespace detect;

struct Tally {
    size_t files = 0, fullyRight = 0, lines = 0, linesRight = 0;
    std::map<std::string, size_t> said;
    void Add(const Verdict& v, size_t truth) {
        ++files;
        lines += truth;
        linesRight += v.right;
        fullyRight += v.right == truth;
        ++said[v.said];
    }
    std::string Cell() const {
        char b[64];
        std::snprintf(b, sizeof b, "%zu/%zu, %.1f%%", fullyRight, files,
                      lines ? 100.0 * linesRight / lines : 100.0);
        return b;
    }
    std::string Said() const {
        std::vector<std::pair<size_t, std::string>> v;
        for (const auto& [name, n] : said) v.push_back({n, name});
        std::sort(v.rbegin(), v.rend());
        std::string out;
        for (size_t i = 0; i < v.size() && i < 4; ++i)
            out += (i ? ", " : "") + v[i].second + " ×" + std::to_string(v[i].first);
        if (v.size() > 4) out += ", …";
        return out;
    }
};

constexpr int kDetectors = 4;
// The third is named after the locale velmora runs under (--locale).
std::string columnNames[kDetectors] = {"uchardet", "ICU ucsdet", "velmora (zh_CN.UTF-8)",
                                       "velmora (the file's locale)"};

struct Row {
    std::string name;
    Tally t[kDetectors];
};

Row& RowNamed(std::vector<Row>& rows, const std::string& name) {
    for (Row& r : rows)
        if (r.name == name) return r;
    rows.push_back({name, {}});
    return rows.back();
}

void PrintTable(const std::vector<Row>& rows, const char* first) {
    std::printf("| %s |", first);
    for (const std::string& d : columnNames) std::printf(" %s |", d.c_str());
    std::printf("\n|---|");
    for (int i = 0; i < kDetectors; ++i) std::printf("---|");
    std::printf("\n");
    for (const Row& r : rows) {
        std::printf("| %s |", r.name.c_str());
        for (const Tally& t : r.t) std::printf(" %s |", t.Cell().c_str());
        std::printf("\n");
    }
}

struct Options {
    std::string cli;
    fs::path fortunes = "/usr/share/games/fortunes";
    fs::path work = fs::temp_directory_path() / "velmora-detect";
    std::string onlyLocale;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Die(a + " needs a value");
            return argv[++i];
        };
        if (a == "--cli")
            o.cli = value();
        else if (a == "--fortunes")
            o.fortunes = value();
        else if (a == "--work")
            o.work = value();
        else if (a == "--locale")
            o.onlyLocale = value();
        else
            Die("usage: velmora-detect --cli PATH [--fortunes DIR] [--work DIR] [--locale L]");
    }
    if (o.cli.empty()) Die("--cli PATH is required");
    if (!o.onlyLocale.empty()) columnNames[2] = "velmora (" + o.onlyLocale + ")";
    if (!fs::exists(o.cli)) Die(o.cli + " does not exist");
    o.cli = fs::absolute(o.cli).string();
    return o;
}

// The report's rows: by category, by length (clean files only), and totals.
struct Report {
    std::vector<Row> byCategory, bySize, totals;
    Row everything{"**all files**", {}};
};

// One file read by every detector: its answers tallied in its rows and
// written to `detail`.
void Score(const CorpusFile& f, const Velmora& velmora, const std::string& onlyLocale,
           Report& report, std::ofstream& detail) {
    std::string bytes = ReadFile(f.path);
    std::unordered_set<std::string> truth;
    for (const std::string& line : f.truth) truth.insert(Key(line));
    Verdict v[kDetectors];
    v[0] = Uchardet(bytes, truth);
    v[1] = IcuDetect(bytes, truth);
    std::string home = onlyLocale.empty() ? "zh_CN.UTF-8" : onlyLocale;
    v[2] = velmora.Run(f, home, truth);
    v[3] = f.locale == home ? v[2] : velmora.Run(f, f.locale, truth);
    Row& row = RowNamed(report.byCategory, f.category);
    bool clean = f.category.ends_with("· clean");
    Row* sizeRow = clean ? &RowNamed(report.bySize,
                                     std::to_string(f.lines) + (f.lines == 1 ? " line" : " lines"))
                         : nullptr;
    bool joined = f.category.find(" + ") != std::string::npos;
    Row& total = RowNamed(report.totals, clean    ? "**all clean files**"
                                         : joined ? "**all joined files**"
                                                  : "**all cut or stray-line files**");
    detail << f.path.filename().string() << '\t' << f.category << '\t' << f.kind << '\t' << f.lines
           << '\t' << truth.size();
    for (int i = 0; i < kDetectors; ++i) {
        row.t[i].Add(v[i], truth.size());
        if (sizeRow) sizeRow->t[i].Add(v[i], truth.size());
        total.t[i].Add(v[i], truth.size());
        report.everything.t[i].Add(v[i], truth.size());
        detail << '\t' << v[i].said << '\t' << v[i].right;
    }
    detail << '\n';
}

void PrintReport(Report& report, size_t files, const Options& o) {
    std::vector<Row>& byCategory = report.byCategory;
    std::vector<Row>& totals = report.totals;
    std::sort(report.bySize.begin(), report.bySize.end(),
              [](const Row& a, const Row& b) { return std::stoul(a.name) < std::stoul(b.name); });

    std::printf("## Files read fully right / files, and distinct lines read right\n\n");
    std::printf("%zu files; velmora-cli: `%s`.\n\n", files, o.cli.c_str());
    std::sort(totals.begin(), totals.end(),
              [](const Row& a, const Row& b) { return a.name < b.name; });
    totals.push_back(report.everything);
    byCategory.insert(byCategory.end(), totals.begin(), totals.end());
    PrintTable(byCategory, "corpus");
    byCategory.resize(byCategory.size() - totals.size());
    std::printf("\n## Clean files (every encoding) by length\n\n");
    PrintTable(report.bySize, "length");
    std::printf("\n## What each named (velmora: read → written)\n\n| corpus |");
    for (const std::string& d : columnNames) std::printf(" %s |", d.c_str());
    std::printf("\n|---|");
    for (int i = 0; i < kDetectors; ++i) std::printf("---|");
    std::printf("\n");
    for (const Row& r : byCategory) {
        std::printf("| %s |", r.name.c_str());
        for (const Tally& t : r.t) std::printf(" %s |", t.Said().c_str());
        std::printf("\n");
    }
    std::printf("\nEvery file's answers: `%s`.\n", (o.work / "detail.tsv").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    Sources sources = LoadSources(o.fortunes);
    std::vector<CorpusFile> files = Corpus(sources, o.work / "corpus").Build();
    Velmora velmora(o.cli, o.work);

    Report report;
    std::ofstream detail(o.work / "detail.tsv");
    detail << "file\tcategory\tkind\tlines\ttruth";
    for (const std::string& d : columnNames) detail << '\t' << d << "\t right";
    detail << '\n';
    for (const CorpusFile& f : files) Score(f, velmora, o.onlyLocale, report, detail);
    detail.close();
    PrintReport(report, files.size(), o);
    return 0;
}
