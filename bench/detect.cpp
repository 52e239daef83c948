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
#include <uchardet.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "velmora-detect: %s\n", why.c_str());
    std::exit(2);
}

// ---- Unicode helpers (ICU) ----

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter Open(const std::string& name) {
    UErrorCode e = U_ZERO_ERROR;
    Converter c(ucnv_open(name.c_str(), &e));
    if (U_FAILURE(e)) return nullptr;
    return c;
}

// Encodes UTF-8 text; false where a character has no exact mapping.
bool Encode(const std::string& utf8, const std::string& charset, std::string& out) {
    Converter c = Open(charset);
    if (!c) Die("ICU has no converter " + charset);
    UErrorCode e = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    ucnv_setFallback(c.get(), false);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::string buf(u.length() * 4 + 16, '\0');
    int32_t n = ucnv_fromUChars(c.get(), buf.data(), buf.size(), u.getBuffer(), u.length(), &e);
    if (U_FAILURE(e)) return false;
    buf.resize(n);
    out = buf;
    return true;
}

// Whether every byte decodes in `charset`: nothing illegal, unmapped or cut.
bool DecodesWhole(const std::string& bytes, const std::string& charset) {
    Converter c = Open(charset);
    if (!c) Die("ICU has no converter " + charset);
    UErrorCode e = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    std::u16string out(bytes.size() + 16, u'\0');
    ucnv_toUChars(c.get(), reinterpret_cast<UChar*>(out.data()), out.size(), bytes.data(),
                  bytes.size(), &e);
    return U_SUCCESS(e);
}

std::string EncodeOrDie(const std::string& utf8, const std::string& charset) {
    std::string out;
    if (!Encode(utf8, charset, out)) Die("cannot encode a generated line in " + charset);
    return out;
}

// Decodes as a reader in that encoding would: what does not decode becomes
// ICU's substitute. A leading byte-order mark is dropped, as editors do.
std::u16string Decode(std::string_view bytes, Converter& c) {
    std::u16string out(bytes.size() * 2 + 16, u'\0');
    UErrorCode e = U_ZERO_ERROR;
    ucnv_reset(c.get());
    int32_t n = ucnv_toUChars(c.get(), reinterpret_cast<UChar*>(out.data()), out.size(),
                              bytes.data(), bytes.size(), &e);
    if (U_FAILURE(e)) return {};
    out.resize(n);
    if (!out.empty() && out[0] == u'\uFEFF') out.erase(0, 1);
    return out;
}

std::string ToUtf8(std::u16string_view s) {
    std::string out;
    icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.data()), s.size()).toUTF8String(out);
    return out;
}

// The caseless key velmora compares entries by: NFD, simple case folding, NFC.
std::string Key(const std::string& utf8) {
    UErrorCode e = U_ZERO_ERROR;
    static const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(e);
    static const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(e);
    icu::UnicodeString s = nfd->normalize(icu::UnicodeString::fromUTF8(utf8), e);
    icu::UnicodeString folded;
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        folded.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        i += U16_LENGTH(c);
    }
    std::string out;
    nfc->normalize(folded, e).toUTF8String(out);
    return out;
}

std::vector<std::string> CodePoints(const std::string& s) {
    std::vector<std::string> out;
    int32_t i = 0, n = static_cast<int32_t>(s.size());
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        out.push_back(s.substr(start, i - start));
    }
    return out;
}

// ---- Sources of entries ----

// A fixed generator, so a corpus is the same on every run.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        return v[Below(v.size())];
    }
};

std::vector<std::string> Split(const std::string& words) {
    std::vector<std::string> out;
    std::istringstream in(words);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

const std::vector<std::string> kSurnames = Split(
    "王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗 郑 梁 谢 宋 唐 许 韩 冯 邓 曹 "
    "彭 曾 肖 田 董 袁 潘 于 蒋 蔡 余 杜 叶 程 苏 魏 吕 丁 任 沈 姚 卢 姜 崔 钟 谭 陆 汪 范 金 "
    "石 廖 贾 夏 韦 傅 方 白 邹 孟 熊 秦 邱 江 尹 薛 闫 段 雷 侯 龙 史 陶 黎 贺 顾 毛 郝 龚 邵 "
    "万 钱 严 覃 武 戴 莫 孔 向 汤 欧阳 司马 诸葛 上官");

const std::vector<std::string> kRussianMen = Split(
    "Иван Сергей Алексей Дмитрий Андрей Михаил Николай Владимир Павел Пётр Семён Фёдор Артём "
    "Юрий Григорий Олег Виктор Анатолий Евгений Константин Эдуард Ярослав Вячеслав Шамиль");
const std::vector<std::string> kRussianWomen = Split(
    "Ольга Наталья Елена Татьяна Светлана Ирина Людмила Юлия Анна Мария Екатерина Дарья Ксения "
    "Алёна Софья Валентина Галина Любовь Надежда Вера Жанна Эльвира");
// Men's forms; women's add -а (-ий becomes -ая).
const std::vector<std::string> kRussianSurnames = Split(
    "Петров Иванов Смирнов Кузнецов Попов Васильев Соколов Михайлов Новиков Фёдоров Морозов "
    "Волков Алексеев Лебедев Семёнов Егоров Павлов Козлов Степанов Николаев Орлов Андреев "
    "Макаров Никитин Захаров Зайцев Соловьёв Борисов Яковлев Григорьев Романов Воробьёв Королёв "
    "Гусев Киселёв Ильин Щербаков Цветков Чернышёв Хабибуллин Чайковский Достоевский Жуковский");
const std::vector<std::string> kWesternGiven = Split(
    "José María Jürgen Günther François Hélène Chloé Zoë Søren Bjørn Åsa Björn Jesús Iñigo "
    "Ramón Agnès Renée Noël Maëlle Joël André João Inês Sébastien Jérôme Thérèse Mónica Óscar "
    "Ángel Lucía Dörte Käthe Émile Gérard Ève Åke Ólafur Eiður Dagný Ægir Anna Peter Laura Hans");
const std::vector<std::string> kWesternFamily = Split(
    "García Fernández Müller Schröder Lefèvre Dubois Moreau Brontë Kierkegaard Ødegård "
    "Lindström Ångström Martínez Núñez Peña Bélanger Côté Leclère Hébert Gonçalves Magalhães "
    "Simões Araújo Rémy Bérubé Álvarez Sáenz Jiménez Gómez Ibáñez Köhler Weiß Kollwitz Zola "
    "Curie Ståhl Þórsson Guðjohnsen Jónsson Brynjarsdóttir Smith Schmidt Rossi Dupont");

struct Sources {
    std::vector<std::string> poets;      // fortunes-zh's poets' names
    std::vector<std::string> givenPool;  // the poems' Han characters, each as often as it occurs
    std::vector<std::string> rare;       // Han characters GB18030 has and GBK lacks
};

std::string StripEscapes(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b') {
            while (i < s.size() && s[i] != 'm') ++i;
        } else if (s[i] != '\r') {
            out += s[i];
        }
    }
    return out;
}

bool IsHan(const std::string& cp) {
    UChar32 c;
    int32_t i = 0;
    U8_NEXT(cp.data(), i, static_cast<int32_t>(cp.size()), c);
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
}

Sources LoadSources(const fs::path& fortunes) {
    Sources s;
    std::set<std::string> seenPoets;
    for (const char* name : {"tang300", "song100"}) {
        std::ifstream in(fortunes / name);
        if (!in)
            Die("cannot read " + (fortunes / name).string() + " (apt-get install fortunes-zh)");
        for (std::string line; std::getline(in, line);) {
            line = StripEscapes(line);
            const std::string author = "作者";
            if (line.rfind(author, 0) == 0) {
                std::string n = line.substr(author.size());
                for (const std::string colon : {"：", ":"})
                    if (n.rfind(colon, 0) == 0) n = n.substr(colon.size());
                n = n.substr(0, n.find("（"));
                if (!n.empty() && seenPoets.insert(n).second) s.poets.push_back(n);
            } else if (line != "%" && line.find("《") == std::string::npos) {
                for (const std::string& cp : CodePoints(line))
                    if (IsHan(cp)) s.givenPool.push_back(cp);
            }
        }
    }
    if (s.poets.size() < 50 || s.givenPool.size() < 10000) Die("fortunes-zh looks too small");
    // Extension A characters and a few of plane 2 that names use.
    std::vector<UChar32> candidates;
    for (UChar32 c = 0x3400; c <= 0x4DB5; c += 37) candidates.push_back(c);
    for (UChar32 c : {0x20BB7, 0x2A6A5, 0x2CC56, 0x25B2F, 0x2B5A8}) candidates.push_back(c);
    for (UChar32 c : candidates) {
        std::string utf8, bytes;
        icu::UnicodeString(c).toUTF8String(utf8);
        if (!Encode(utf8, "windows-936", bytes) && Encode(utf8, "GB18030", bytes))
            s.rare.push_back(utf8);
    }
    if (s.rare.size() < 20) Die("too few characters that GBK lacks");
    return s;
}

std::string ToTraditional(const std::string& s) {
    static std::unique_ptr<icu::Transliterator> t = [] {
        UErrorCode e = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> p(
            icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, e));
        if (U_FAILURE(e)) Die("ICU lacks the Hans-Hant transliterator");
        return p;
    }();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    t->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

enum class Language { Chinese, ChineseRare, Traditional, Russian, Western };

std::string ChineseName(Random& r, const Sources& s) {
    if (r.Below(4) == 0) return r.Pick(s.poets);
    std::string name = r.Pick(kSurnames);
    size_t given = r.Below(10) < 3 ? 1 : 2;
    for (size_t i = 0; i < given; ++i) name += r.Pick(s.givenPool);
    return name;
}

std::string Name(Random& r, const Sources& s, Language lang) {
    switch (lang) {
        case Language::Chinese:
            return ChineseName(r, s);
        case Language::ChineseRare: {
            std::string name = ChineseName(r, s);
            // One name in four has a character only GB18030 has.
            if (r.Below(4) == 0) {
                std::vector<std::string> cps = CodePoints(name);
                cps[cps.size() - 1] = r.Pick(s.rare);
                name.clear();
                for (const std::string& cp : cps) name += cp;
            }
            return name;
        }
        case Language::Traditional:
            for (;;) {
                std::string name = ToTraditional(ChineseName(r, s)), bytes;
                if (Encode(name, "windows-950", bytes)) return name;
            }
        case Language::Russian: {
            bool woman = r.Below(2) == 0;
            std::string family = r.Pick(kRussianSurnames);
            if (woman) {
                const std::string ii = "ий";
                if (family.size() > ii.size() && family.ends_with(ii))
                    family = family.substr(0, family.size() - ii.size()) + "ая";
                else
                    family += "а";
            }
            return r.Pick(woman ? kRussianWomen : kRussianMen) + " " + family;
        }
        case Language::Western:
            return r.Pick(kWesternGiven) + " " + r.Pick(kWesternFamily);
    }
    return {};
}

std::string Phone(Random& r) {
    std::string s = "1";
    s += static_cast<char>('3' + r.Below(7));
    for (int i = 0; i < 9; ++i) s += static_cast<char>('0' + r.Below(10));
    return s;
}

// An 18-character resident ID: area, birth date, sequence, ISO 7064 check.
std::string IdNumber(Random& r) {
    static const char* areas[] = {"110101", "310104", "440305", "510107", "330106", "420111"};
    char body[18];
    std::snprintf(body, sizeof body, "%s%04zu%02zu%02zu%03zu", areas[r.Below(6)],
                  1950 + r.Below(55), 1 + r.Below(12), 1 + r.Below(28), r.Below(1000));
    static const int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (body[i] - '0') * weights[i];
    return std::string(body) + "10X98765432"[sum % 11];
}

enum class Kind { Names, Numbers, Mixed };

std::string Entry(Random& r, const Sources& s, Language lang, Kind kind) {
    size_t roll = r.Below(10);
    if (kind == Kind::Names) return Name(r, s, lang);
    if (kind == Kind::Numbers) return roll < 6 ? Phone(r) : IdNumber(r);
    if (roll < 3) return Name(r, s, lang);
    if (roll < 6) return Name(r, s, lang) + " " + Phone(r);
    if (roll < 8) return Phone(r);
    return IdNumber(r);
}

// ---- File encodings ----

struct FileEncoding {
    std::string label;    // as the report names it
    std::string charset;  // ICU converter of the lines
    std::string bom;      // bytes the file begins with
    Language lang;
    std::string locale;  // a user of this file's language runs velmora under
    bool wide = false;   // UTF-16: line ends are code units too
    bool multibyte = true;
};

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

// ---- Corpus ----

struct Part {
    const FileEncoding* encoding;
    std::vector<std::string> lines;  // the truth, as UTF-8
};

struct CorpusFile {
    std::string category;  // a row of the report
    std::string kind;
    size_t lines = 0;  // lines written, cut and stray ones too
    std::string locale;
    fs::path path;
    std::vector<std::string> truth;  // every line that can be read right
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

class Corpus {
  public:
    Corpus(const Sources& s, fs::path dir) : sources_(s), dir_(std::move(dir)) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::vector<CorpusFile> Build();

  private:
    std::vector<std::string> Lines(Random& r, Language lang, Kind kind, size_t n,
                                   bool lastLineWide);
    void Add(const std::string& category, const std::string& kind, const std::string& locale,
             const std::string& bytes, size_t lines, std::vector<std::string> truth);

    const Sources& sources_;
    fs::path dir_;
    std::vector<CorpusFile> files_;
};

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

const char* KindName(Kind k) {
    return k == Kind::Names ? "names" : k == Kind::Numbers ? "numbers" : "mixed";
}

std::vector<CorpusFile> Corpus::Build() {
    // Files of a few lines are where a rule has least to go on: more of them.
    const std::vector<std::pair<size_t, int>> sizes = {{1, 4},  {2, 4},   {5, 4},
                                                       {30, 2}, {300, 1}, {3000, 1}};
    uint64_t seed = 1;
    for (const FileEncoding& e : kEncodings) {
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
                    for (int c = 0; c < copies; ++c) {
                        Random r(seed++);
                        bool crlf = r.Below(4) != 0;
                        Part p{&e, Lines(r, e.lang, kind, n, d == "cut")};
                        std::string bytes = e.bom;
                        std::vector<std::string> truth = p.lines;
                        size_t written = n;
                        if (d == "clean") {
                            bytes += PartBytes(p, crlf);
                        } else if (d == "cut") {
                            std::optional<std::string> cut = CutBytes(p, crlf);
                            if (!cut) Die("no character to cut in " + category);
                            bytes += *cut;
                            truth.pop_back();
                        } else {
                            // Never first: FF FE there is a byte-order mark.
                            size_t at = n == 1 ? 1 : n / 2;
                            Part before{&e, {p.lines.begin(), p.lines.begin() + at}};
                            Part after{&e, {p.lines.begin() + at, p.lines.end()}};
                            bytes += PartBytes(before, crlf) + StrayLine(e, crlf) +
                                     PartBytes(after, crlf);
                            ++written;
                        }
                        Add(category, KindName(kind), e.locale, bytes, written, truth);
                    }
                }
            }
        }
    }
    // GBK names whose bytes happen to be well-formed UTF-8 (1 to 3 in 100 of
    // two or three characters): a file of one or two of them, or of one and
    // a number, has nothing else to tell it from UTF-8.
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
    // A UTF-8 list and a GBK list in one file, as a copy and paste from two
    // sources leaves them; the truth is each part in its own encoding.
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
    return std::move(files_);
}

// ---- Detectors ----

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Verdict {
    std::string said;  // the encoding the detector named, or why none
    size_t right = 0;  // truth lines read right
};

// Lines read right: the truth's distinct keys found among the keys of the
// lines of `bytes` decoded in `charset`.
size_t LinesRight(const std::string& bytes, const std::string& charset,
                  const std::unordered_set<std::string>& truth) {
    Converter c = Open(charset);
    if (!c) return 0;
    std::u16string text = Decode(bytes, c);
    std::unordered_set<std::string> seen;
    size_t right = 0;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(u'\n', at);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        std::string key = Key(ToUtf8(line));
        if (truth.count(key) && seen.insert(key).second) ++right;
        at = end + 1;
    }
    return right;
}

Verdict Uchardet(const std::string& bytes, const std::unordered_set<std::string>& truth) {
    uchardet_t u = uchardet_new();
    uchardet_handle_data(u, bytes.data(), bytes.size());
    uchardet_data_end(u);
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
    std::string name = m && U_SUCCESS(e) ? ucsdet_getName(m, &e) : "";
    ucsdet_close(d);
    if (name.empty()) return {"(none)", 0};
    if (!Open(name)) return {name + " (no ICU converter)", 0};
    return {name, LinesRight(bytes, name, truth)};
}

// The JSON string after `"field":` that follows `after` in `json`.
std::optional<std::string> JsonText(const std::string& json, const std::string& after,
                                    const std::string& field) {
    size_t at = json.find(after);
    if (at == std::string::npos) return std::nullopt;
    at = json.find("\"" + field + "\":", at);
    if (at == std::string::npos) return std::nullopt;
    at += field.size() + 3;
    if (at >= json.size() || json[at] != '"') return std::nullopt;
    std::string out;
    for (++at; at < json.size() && json[at] != '"'; ++at) {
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

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class Velmora {
  public:
    Velmora(std::string cli, fs::path work) : cli_(std::move(cli)), work_(std::move(work)) {
        std::ofstream(work_ / "empty.txt", std::ios::binary);
    }
    Verdict Run(const CorpusFile& f, const std::string& locale,
                const std::unordered_set<std::string>& truth) const {
        fs::path out = work_ / "out.txt", err = work_ / "summary.json";
        fs::remove(out);
        std::string command = "env -u LC_ALL -u LC_CTYPE -u LC_COLLATE LANG=" + Quote(locale) +
                              " " + Quote(cli_) + " --summary=json -q -o " + Quote(out.string()) +
                              " " + Quote((work_ / "empty.txt").string()) + " " +
                              Quote(f.path.string()) + " 2>" + Quote(err.string()) + " >/dev/null";
        int status = std::system(command.c_str());
        std::string json = ReadFile(err);
        if (status != 0) return {"(failed: exit " + std::to_string(status) + ")", 0};
        std::optional<std::string> read = JsonText(json, "\"inputs\":", "new");
        std::optional<std::string> written = JsonText(json, "\"added\":{", "encoding");
        if (!read || !written) return {"(no summary)", 0};
        std::string said = *read == *written ? *read : *read + " → " + *written;
        Converter probe = Open(CharsetOfSummaryName(*written));
        if (!probe) return {said + " (no ICU converter)", 0};
        return {said, LinesRight(ReadFile(out), CharsetOfSummaryName(*written), truth)};
    }

  private:
    std::string cli_;
    fs::path work_;
};

// ---- Report ----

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

}  // namespace

int main(int argc, char** argv) {
    std::string cli;
    fs::path fortunes = "/usr/share/games/fortunes";
    fs::path work = fs::temp_directory_path() / "velmora-detect";
    std::string onlyLocale;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Die(a + " needs a value");
            return argv[++i];
        };
        if (a == "--cli")
            cli = value();
        else if (a == "--fortunes")
            fortunes = value();
        else if (a == "--work")
            work = value();
        else if (a == "--locale")
            onlyLocale = value();
        else
            Die("usage: velmora-detect --cli PATH [--fortunes DIR] [--work DIR] [--locale L]");
    }
    if (cli.empty()) Die("--cli PATH is required");
    if (!onlyLocale.empty()) columnNames[2] = "velmora (" + onlyLocale + ")";
    if (!fs::exists(cli)) Die(cli + " does not exist");
    cli = fs::absolute(cli).string();

    Sources sources = LoadSources(fortunes);
    std::vector<CorpusFile> files = Corpus(sources, work / "corpus").Build();
    Velmora velmora(cli, work);

    std::vector<Row> byCategory, bySize, totals;
    Row everything{"**all files**", {}};
    std::ofstream detail(work / "detail.tsv");
    detail << "file\tcategory\tkind\tlines\ttruth";
    for (const std::string& d : columnNames) detail << '\t' << d << "\t right";
    detail << '\n';
    for (const CorpusFile& f : files) {
        std::string bytes = ReadFile(f.path);
        std::unordered_set<std::string> truth;
        for (const std::string& line : f.truth) truth.insert(Key(line));
        Verdict v[kDetectors];
        v[0] = Uchardet(bytes, truth);
        v[1] = IcuDetect(bytes, truth);
        std::string home = onlyLocale.empty() ? "zh_CN.UTF-8" : onlyLocale;
        v[2] = velmora.Run(f, home, truth);
        v[3] = f.locale == home ? v[2] : velmora.Run(f, f.locale, truth);
        Row& row = RowNamed(byCategory, f.category);
        bool clean = f.category.ends_with("· clean");
        Row* sizeRow =
            clean ? &RowNamed(bySize, std::to_string(f.lines) + (f.lines == 1 ? " line" : " lines"))
                  : nullptr;
        bool joined = f.category.find(" + ") != std::string::npos;
        Row& total = RowNamed(totals, clean    ? "**all clean files**"
                                      : joined ? "**all joined files**"
                                               : "**all cut or stray-line files**");
        detail << f.path.filename().string() << '\t' << f.category << '\t' << f.kind << '\t'
               << f.lines << '\t' << truth.size();
        for (int i = 0; i < kDetectors; ++i) {
            row.t[i].Add(v[i], truth.size());
            if (sizeRow) sizeRow->t[i].Add(v[i], truth.size());
            total.t[i].Add(v[i], truth.size());
            everything.t[i].Add(v[i], truth.size());
            detail << '\t' << v[i].said << '\t' << v[i].right;
        }
        detail << '\n';
    }
    std::sort(bySize.begin(), bySize.end(),
              [](const Row& a, const Row& b) { return std::stoul(a.name) < std::stoul(b.name); });

    std::printf("## Files read fully right / files, and distinct lines read right\n\n");
    std::printf("%zu files; velmora-cli: `%s`.\n\n", files.size(), cli.c_str());
    std::sort(totals.begin(), totals.end(),
              [](const Row& a, const Row& b) { return a.name < b.name; });
    totals.push_back(everything);
    byCategory.insert(byCategory.end(), totals.begin(), totals.end());
    PrintTable(byCategory, "corpus");
    byCategory.resize(byCategory.size() - totals.size());
    std::printf("\n## Clean files (every encoding) by length\n\n");
    PrintTable(bySize, "length");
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
    std::printf("\nEvery file's answers: `%s`.\n", (work / "detail.tsv").c_str());
    return 0;
}
