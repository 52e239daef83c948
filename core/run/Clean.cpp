#include "core/run/Clean.h"

#include <cstdint>

#include "core/list/EntryStore.h"
#include "core/list/StringList.h"

namespace velmora {
namespace {

constexpr char32_t kNotOne = 0xFFFFFFFF;

// One well-formed UTF-8 character from `at`, or kNotOne (an escaped byte
// decodes to a surrogate, which no number holds either).
char32_t NextChar(std::string_view s, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b = byte(at);
    if (b < 0x80) return at += 1, b;
    int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > s.size()) return kNotOne;
    char32_t c = b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return kNotOne;
        c = c << 6 | (byte(at + k) & 0x3F);
    }
    at += length;
    return c;
}

bool IsBlank(char32_t c) {
    return c == 0x09 || c == 0x0B || c == 0x0C || c == 0x20 || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Marks that show nothing: direction marks and embeddings, zero-width
// spaces and joiners, the byte-order mark, the soft hyphen.
bool IsInvisible(char32_t c) {
    return c == 0xAD || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// How many leading characters of a clean number are a mainland country
// code before a mobile number: "+86", "0086" or "86" before eleven digits
// beginning with 1.
size_t CountryCodeLength(std::string_view n) {
    for (std::string_view code : {"+86", "0086", "86"})
        if (n.size() == code.size() + 11 && n.substr(0, code.size()) == code &&
            n[code.size()] == '1')
            return code.size();
    return 0;
}

// Digits alone change only where a country code stands before a mobile
// number: "86" or "0086" and eleven digits. `length`: the digits', -1 for
// any other entry.
bool MayChange(int length) { return length < 0 || length == 13 || length == 15; }

}  // namespace

std::optional<std::string> CleanNumber(std::string_view entry) {
    // Most entries of a number list are digits alone already.
    size_t ascii = 0;
    while (ascii < entry.size() && IsDigit(entry[ascii])) ++ascii;
    if (ascii == entry.size()) {
        size_t code = CountryCodeLength(entry);
        if (code == 0) return std::nullopt;
        return std::string(entry.substr(code));
    }
    std::string clean(entry.substr(0, ascii));
    bool digits = ascii > 0, plus = false;
    for (size_t at = ascii; at < entry.size();) {
        char32_t c = NextChar(entry, at);
        if (c < 0x80 && IsDigit(static_cast<char>(c))) {
            clean += static_cast<char>(c);
            digits = true;
        } else if (c >= 0xFF10 && c <= 0xFF19) {
            clean += static_cast<char>('0' + (c - 0xFF10));
            digits = true;
        } else if (c == '+' || c == 0xFF0B) {
            if (plus || digits) return std::nullopt;
            clean += '+';
            plus = true;
        } else if (!(c == '-' || c == '.' || c == '(' || c == ')' || IsBlank(c) ||
                     IsInvisible(c))) {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    clean.erase(0, CountryCodeLength(clean));
    if (clean == entry) return std::nullopt;
    return clean;
}

std::optional<std::string> CleanWord(const EntryStore& store, uint64_t w, std::string& digits) {
    if (EntryStore::IsPacked(w) && packed::IsDigits(w) &&
        !MayChange(static_cast<int>(packed::Length(w))))
        return std::nullopt;
    return CleanNumber(store.ViewOf(w, digits));
}

int CleanEntries(TStringList& list) {
    // Lists of numbers are mostly clean already: each entry is looked at in
    // place, and the list is rebuilt only from the first that changes.
    const int n = list.Count();
    std::string digits;
    int first = 0;
    std::optional<std::string> clean;
    constexpr int kAhead = 16;
    auto mayChange = [&](int i) {
        list.FetchAhead(i + kAhead);
        return MayChange(list.PackedLength(i));
    };
    while (first < n && !(mayChange(first) && (clean = CleanNumber(list.View(first, digits)))))
        ++first;
    if (first == n) return 0;

    NumberText text;
    text.encoding = list.Encoding();
    text.lines.reserve(static_cast<size_t>(n));
    text.text.Reserve(static_cast<size_t>(n) * 16);
    auto add = [&](std::string_view e) {
        text.lines.push_back({text.text.Size(), static_cast<uint32_t>(e.size())});
        text.text.Append(e);
    };
    for (int i = 0; i < first; ++i) add(list.View(i, digits));
    add(*clean);
    int changed = 1;
    for (int i = first + 1; i < n; ++i) {
        std::string_view e = list.View(i, digits);
        if (mayChange(i) && (clean = CleanNumber(e))) {
            add(*clean);
            ++changed;
        } else {
            add(e);
        }
    }
    list.Assign(text);
    return changed;
}

}  // namespace velmora
