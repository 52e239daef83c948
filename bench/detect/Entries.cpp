/*
 * Makes the text of the corpus: names in several languages, phone numbers and ID numbers, all as
 * UTF-8 that Corpus.cpp later encodes. LoadSources runs first and collects poets, given-name
 * characters and characters GBK lacks; the Chinese names are built from these, the Russian and
 * Western ones from the word lists here. Entry mixes the pieces by kind. Each choice draws from
 * the caller's Random, so adding or removing a draw changes what later entries get.
 */
#include "bench/detect/Entries.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "bench/detect/Text.h"

namespace detect {
namespace {

// Any run of whitespace separates words. Adjacent literals are joined before this runs, so each
// line of a list but its last must end in a space, or two words fuse.
std::vector<std::string> Split(const std::string& words) {
    std::vector<std::string> out;
    std::istringstream in(words);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The last four surnames have two characters, so a made-up name has two to four.
const std::vector<std::string> kSurnames = Split(
    "王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗 郑 梁 谢 宋 唐 许 韩 冯 邓 曹 "
    "彭 曾 肖 田 董 袁 潘 于 蒋 蔡 余 杜 叶 程 苏 魏 吕 丁 任 沈 姚 卢 姜 崔 钟 谭 陆 汪 范 金 "
    "石 廖 贾 夏 韦 傅 方 白 邹 孟 熊 秦 邱 江 尹 薛 闫 段 雷 侯 龙 史 陶 黎 贺 顾 毛 郝 龚 邵 "
    "万 钱 严 覃 武 戴 莫 孔 向 汤 欧阳 司马 诸葛 上官");

// Words in the Russian lists must exist in windows-1251, in which the corpus also encodes them.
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
// Words in the Western lists must exist in windows-1252, for the same reason.
const std::vector<std::string> kWesternGiven = Split(
    "José María Jürgen Günther François Hélène Chloé Zoë Søren Bjørn Åsa Björn Jesús Iñigo "
    "Ramón Agnès Renée Noël Maëlle Joël André João Inês Sébastien Jérôme Thérèse Mónica Óscar "
    "Ángel Lucía Dörte Käthe Émile Gérard Ève Åke Ólafur Eiður Dagný Ægir Anna Peter Laura Hans");
const std::vector<std::string> kWesternFamily = Split(
    "García Fernández Müller Schröder Lefèvre Dubois Moreau Brontë Kierkegaard Ødegård "
    "Lindström Ångström Martínez Núñez Peña Bélanger Côté Leclère Hébert Gonçalves Magalhães "
    "Simões Araújo Rémy Bérubé Álvarez Sáenz Jiménez Gómez Ibáñez Köhler Weiß Kollwitz Zola "
    "Curie Ståhl Þórsson Guðjohnsen Jónsson Brynjarsdóttir Smith Schmidt Rossi Dupont");

// Drops carriage returns and terminal colour codes, from ESC through the closing 'm', so that a
// coloured line can still be matched by its first characters. An escape with no 'm' swallows the
// rest of the line.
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

// Looks at the first code point only. U8_NEXT sets c negative for ill-formed bytes, which fall
// outside both ranges, as do plane 2 characters.
bool IsHan(const std::string& cp) {
    UChar32 c;
    int32_t i = 0;
    U8_NEXT(cp.data(), i, static_cast<int32_t>(cp.size()), c);
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
}

std::string ToTraditional(const std::string& s) {
    // Built on the first call and kept, so later names don't pay for loading the rules again.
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

// An 18-character resident ID: area, birth date, sequence, ISO 7064 check.
std::string IdNumber(Random& r) {
    static const char* areas[] = {"110101", "310104", "440305", "510107", "330106", "420111"};
    // The fields fill 6 + 4 + 2 + 2 + 3 = 17 characters, and the eighteenth byte is the
    // terminator; widening any field would truncate the number. Days stop at 28 so that every
    // month has them.
    char body[18];
    std::snprintf(body, sizeof body, "%s%04zu%02zu%02zu%03zu", areas[r.Below(6)],
                  1950 + r.Below(55), 1 + r.Below(12), 1 + r.Below(28), r.Below(1000));
    static const int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    // The check character is picked by the weighted sum's remainder by 11: a sum of 80 leaves 3
    // and gives '9', while 79 leaves 2 and gives 'X'.
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (body[i] - '0') * weights[i];
    return std::string(body) + "10X98765432"[sum % 11];
}

}  // namespace

Sources LoadSources(const fs::path& fortunes) {
    Sources s;
    std::set<std::string> seenPoets;
    for (const char* name : {"tang300", "song100"}) {
        std::ifstream in(fortunes / name);
        if (!in)
            Die("cannot read " + (fortunes / name).string() + " (apt-get install fortunes-zh)");
        // An author line gives a poet; separators and title lines are skipped; what remains is
        // verse, whose Han characters feed the given names.
        for (std::string line; std::getline(in, line);) {
            line = StripEscapes(line);
            const std::string author = "作者";
            if (line.rfind(author, 0) == 0) {
                std::string n = line.substr(author.size());
                for (const std::string colon : {"：", ":"})
                    if (n.rfind(colon, 0) == 0) n = n.substr(colon.size());
                // Cuts a note in wide brackets after the name; with no bracket, find returns npos
                // and the whole name stays.
                n = n.substr(0, n.find("（"));
                // A poet is kept once however many poems he has, whereas givenPool keeps repeats,
                // so common characters fill more of it.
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
    // A step of 37 samples the block: 178 candidates instead of more than 6,500.
    for (UChar32 c = 0x3400; c <= 0x4DB5; c += 37) candidates.push_back(c);
    for (UChar32 c : {0x20BB7, 0x2A6A5, 0x2CC56, 0x25B2F, 0x2B5A8}) candidates.push_back(c);
    for (UChar32 c : candidates) {
        std::string utf8, bytes;
        icu::UnicodeString(c).toUTF8String(utf8);
        // Keeps what GB18030 can write and windows-936 can't, judged by the same converters the
        // corpus is written with; the bytes themselves are not used.
        if (!Encode(utf8, "windows-936", bytes) && Encode(utf8, "GB18030", bytes))
            s.rare.push_back(utf8);
    }
    if (s.rare.size() < 20) Die("too few characters that GBK lacks");
    return s;
}

std::string ChineseName(Random& r, const Sources& s) {
    // One name in four is a poet's; the rest join a surname with one given character (three rolls
    // in ten) or two.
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
                // Split into code points so that the whole last character is replaced, not one of
                // its bytes. The other three names in four stay as they were, so a short file may
                // hold nothing that GBK lacks.
                std::vector<std::string> cps = CodePoints(name);
                cps[cps.size() - 1] = r.Pick(s.rare);
                name.clear();
                for (const std::string& cp : cps) name += cp;
            }
            return name;
        }
        case Language::Traditional:
            // Some characters have no windows-950 form even after conversion, so names are drawn
            // until one encodes; the number of tries has no limit.
            for (;;) {
                std::string name = ToTraditional(ChineseName(r, s)), bytes;
                if (Encode(name, "windows-950", bytes)) return name;
            }
        case Language::Russian: {
            bool woman = r.Below(2) == 0;
            std::string family = r.Pick(kRussianSurnames);
            if (woman) {
                const std::string ii = "ий";
                // Sizes are in bytes: "ий" takes four, so the cut falls between characters and
                // Чайковский becomes Чайковская.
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
    // Reached only by a value outside the cases above, since each of them returns.
    return {};
}

// Eleven ASCII digits: a 1, a digit from 3 to 9, then nine free ones.
std::string Phone(Random& r) {
    std::string s = "1";
    s += static_cast<char>('3' + r.Below(7));
    for (int i = 0; i < 9; ++i) s += static_cast<char>('0' + r.Below(10));
    return s;
}

std::string Entry(Random& r, const Sources& s, Language lang, Kind kind) {
    // Drawn before the kind is checked, so name lists use up a draw too; moving it would change
    // their names for a given seed.
    size_t roll = r.Below(10);
    if (kind == Kind::Names) return Name(r, s, lang);
    if (kind == Kind::Numbers) return roll < 6 ? Phone(r) : IdNumber(r);
    // What is left is Mixed: of ten rolls, three give a name, three a name and phone, two a phone
    // and two an ID.
    if (roll < 3) return Name(r, s, lang);
    if (roll < 6) return Name(r, s, lang) + " " + Phone(r);
    if (roll < 8) return Phone(r);
    return IdNumber(r);
}

}  // namespace detect
