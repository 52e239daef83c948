// The encoding a file's head shows by itself: a byte-order mark, or UTF-16
// without one, told by what its 16-bit units show against what the same
// bytes would be as 8-bit text. A wrong guess either way gives wrong
// entries, so where the bytes fit both the guess is 8-bit, as before; the
// README's "Encodings" gives the rule and what still needs a mark.
#include <algorithm>
#include <bitset>

#include "core/text/TextEncoding.h"

namespace velmora {
namespace {

using Form = TextEncoding::Form;

// How much of the head is looked at: a head shorter than this is the whole
// file, and only then is an odd last byte a stray one.
constexpr size_t kLooked = size_t{1} << 16;

bool IsCrOrLf(unsigned char c) { return c == '\n' || c == '\r'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The head's whole units in one byte order.
class Units {
  public:
    Units(std::string_view bytes, bool bigEndian)
        : p_(reinterpret_cast<const unsigned char*>(bytes.data())),
          count_(bytes.size() / 2),
          bigEndian_(bigEndian) {}
    size_t Count() const { return count_; }
    char16_t operator[](size_t k) const {
        return static_cast<char16_t>(High(k) << 8 | p_[2 * k + (bigEndian_ ? 1 : 0)]);
    }
    unsigned char High(size_t k) const { return p_[2 * k + (bigEndian_ ? 0 : 1)]; }

  private:
    const unsigned char* p_;
    size_t count_;
    bool bigEndian_;
};

// Latin letters, digits and the rest of Latin-1 but its controls: a unit
// with a zero high byte, as numbers and Latin names have.
bool IsNarrow(char16_t u) { return (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF); }

// A unit whose high byte is CR or LF reads as a letter of Gurmukhi, Gujarati
// (U+0Axx), Malayalam or Sinhala (U+0Dxx) where its low byte is no line-end
// byte and a unit beside it is of the same block, as the letters of a word
// are. Else it is where 8-bit text has a line end: a CR LF pair, or a CR or
// LF between two characters.
bool IsScriptLetter(const Units& units, size_t k) {
    if ((units[k] & 0xFF) == 0 || IsCrOrLf(units[k] & 0xFF)) return false;
    unsigned char high = units.High(k);
    return (k > 0 && units.High(k - 1) == high) ||
           (k + 1 < units.Count() && units.High(k + 1) == high);
}

// What one byte order's units show.
struct Utf16Evidence {
    size_t zeros = 0;     // units with a zero high byte
    size_t lineEnds = 0;  // CR and LF units
    // What UTF-16 text rarely holds: control characters but TAB, CR and LF
    // (NUL too), a CR or LF byte on the high side that no letter explains,
    // a unit of two ASCII digits (U+3030 to U+3939, rare symbols and Han of
    // Extension A, where 8-bit numbers are), a lone surrogate, U+FFFE or
    // U+FFFF (a stray unit, kept as it is), a stray last CR, LF or NUL.
    size_t oddities = 0;

    // Lines: line ends of this order, more zero bytes on the high side than
    // the other order has there, and at most one oddity to four such units.
    bool ShowsLines(const Utf16Evidence& other) const {
        return lineEnds > 0 && zeros > other.zeros && oddities * 4 <= zeros;
    }
};

Utf16Evidence Weigh(const Units& units, std::optional<unsigned char> stray) {
    Utf16Evidence e;
    size_t n = units.Count();
    for (size_t k = 0; k < n; ++k) {
        char16_t u = units[k];
        unsigned char high = units.High(k);
        if (high == 0) {
            ++e.zeros;
            if (u == u'\n' || u == u'\r') {
                ++e.lineEnds;
            } else if (u < 0x20 && u != u'\t') {
                ++e.oddities;
            }
        } else if (IsCrOrLf(high)) {
            e.oddities += !IsScriptLetter(units, k);
        } else if (IsDigit(high) && IsDigit(static_cast<unsigned char>(u))) {
            ++e.oddities;
        } else if (u == 0xFFFE || u == 0xFFFF || (u >= 0xDC00 && u <= 0xDFFF)) {
            ++e.oddities;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            // A pair the end cuts short is no sign either way.
            if (k + 1 < n && (units[k + 1] < 0xDC00 || units[k + 1] > 0xDFFF)) {
                ++e.oddities;
            } else {
                ++k;
            }
        }
    }
    if (stray && (*stray == 0 || IsCrOrLf(*stray))) ++e.oddities;
    return e;
}

// Han characters as common as names use: the hanzi of GB2312 (GBK's B0A1 to
// F7FE) and the first level of Big5 (A440 to C67E).
bool AllCommonHan(std::u16string_view han) {
    auto common = [](const char* codePage, char16_t c, auto inRange) {
        std::string bytes;
        return EncodeStrict(std::u16string_view(&c, 1), codePage, bytes) && bytes.size() == 2 &&
               inRange(static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]));
    };
    std::u16string rest;
    for (char16_t c : han)
        if (!common("windows-936", c, [](unsigned char lead, unsigned char trail) {
                return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1;
            }))
            rest += c;
    return std::all_of(rest.begin(), rest.end(), [&](char16_t c) {
        return common("windows-950", c, [](unsigned char lead, unsigned char trail) {
            return lead >= 0xA4 && (lead < 0xC6 || (lead == 0xC6 && trail <= 0x7E));
        });
    });
}

// Whether `bytes` reads as 8-bit text of a kind the files are: ASCII, UTF-8,
// an alphabetic code page's letters (Latin, Cyrillic, Greek), or double-byte
// characters alone as GBK, Big5 and Shift-JIS write them.
bool ReadsAsEightBit(std::string_view bytes) {
    auto all = [&](auto f) { return std::all_of(bytes.begin(), bytes.end(), f); };
    auto lineOrTab = [](unsigned char c) { return c == '\t' || IsCrOrLf(c); };
    if (all([&](unsigned char c) { return (c >= 0x20 && c < 0x7F) || lineOrTab(c); })) return true;
    bool high = false;
    if (IsWellFormedUtf8(bytes, high) && high) return true;
    if (all([&](unsigned char c) {
            bool asciiLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' ||
                               c == '\'' || lineOrTab(c);
            // The upper half's letters in windows-1250 to 1257 and ISO 8859,
            // and the apostrophes of names such as O’Neil: 8A to 9F holds Š,
            // Œ, Ž, š, œ, ž, Ÿ and their kin beside other quotes.
            bool highLetter = c == 0x8A || (c >= 0x8C && c <= 0x8F) || c == 0x91 || c == 0x92 ||
                              c == 0x9A || (c >= 0x9C && c != 0xD7 && c != 0xF7);
            return asciiLetter || highLetter;
        }))
        return true;
    if (bytes.size() % 2 != 0) return false;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        unsigned char trail = static_cast<unsigned char>(bytes[i + 1]);
        if (lead < 0x81 || lead == 0xFF || trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
    }
    return true;
}

// One entry without a line end, whose units hold no oddity: Latin letters
// and digits where one repeats (else the bytes are as well one-character
// lines of 8-bit text ended by NUL), or at least two common Han characters,
// Latin letters and digits beside them, where the bytes do not read as 8-bit
// text too.
bool ShowsOneEntry(const Units& units, const Utf16Evidence& e, std::string_view bytes) {
    if (e.lineEnds > 0 || e.oddities > 0 || units.Count() < 2) return false;
    std::u16string han;
    std::bitset<256> seen;
    bool repeats = false;
    for (size_t k = 0; k < units.Count(); ++k) {
        char16_t u = units[k];
        if (IsNarrow(u)) {
            repeats = repeats || seen.test(u);
            seen.set(u);
        } else if (u >= 0x4E00 && u <= 0x9FFF) {
            han += u;
        } else {
            return false;
        }
    }
    if (han.empty()) return repeats;
    return han.size() >= 2 && !ReadsAsEightBit(bytes) && AllCommonHan(han);
}

}  // namespace

std::optional<TextEncoding> EncodingByMark(std::string_view head) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF") return TextEncoding::Utf8(true);
    if (head.substr(0, 2) == "\xFF\xFE") return TextEncoding{Form::Utf16LE, true, {}};
    if (head.substr(0, 2) == "\xFE\xFF") return TextEncoding{Form::Utf16BE, true, {}};
    std::string_view looked = head.substr(0, kLooked);
    std::optional<unsigned char> stray;
    if (head.size() < kLooked && head.size() % 2 != 0)
        stray = static_cast<unsigned char>(head.back());
    Units le(looked, false), be(looked, true);
    Utf16Evidence leShows = Weigh(le, stray), beShows = Weigh(be, stray);
    if (leShows.ShowsLines(beShows)) return TextEncoding{Form::Utf16LE, false, {}};
    if (beShows.ShowsLines(leShows)) return TextEncoding{Form::Utf16BE, false, {}};
    if (ShowsOneEntry(le, leShows, looked)) return TextEncoding{Form::Utf16LE, false, {}};
    if (ShowsOneEntry(be, beShows, looked)) return TextEncoding{Form::Utf16BE, false, {}};
    return std::nullopt;
}

}  // namespace velmora
