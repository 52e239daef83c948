// The locale's collation through the system's own sort keys, letter case
// ignored; case folding from the generated tables, NFC from the system.
#include "core/rule/LocaleCollator.h"

#include <windows.h>

#include <algorithm>

#include "core/windows/UnicodeTables.h"
#include "core/windows/WidePath.h"

namespace velmora {

struct LocaleCollator::Impl {
    std::wstring locale;  // a system locale name; empty for the invariant locale
};

LocaleCollator::LocaleCollator(const std::string& locale) : impl_(std::make_unique<Impl>()) {
    std::string name = locale;
    std::replace(name.begin(), name.end(), '_', '-');
    std::wstring wide = Widen(name);
    if (!wide.empty() && IsValidLocaleName(wide.c_str())) impl_->locale = wide;
}

LocaleCollator::~LocaleCollator() = default;

void LocaleCollator::AppendSortKey(std::string& out, std::u16string_view text) const {
    const wchar_t* name = impl_->locale.empty() ? LOCALE_NAME_INVARIANT : impl_->locale.c_str();
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const wchar_t* p = reinterpret_cast<const wchar_t*>(text.data());
    int n = static_cast<int>(text.size());
    size_t start = out.size();
    if (n == 0) {
        // The system refuses an empty source; its key is that of no weights.
        wchar_t none = L'\0';
        out.resize(start + 16);
        int got = LCMapStringEx(name, flags, &none, 1, reinterpret_cast<LPWSTR>(&out[start]), 16,
                                nullptr, nullptr, 0);
        out.resize(start + std::max(got, 0));
        return;
    }
    out.resize(start + 64 + text.size() * 8);  // most keys fit; longer ones are asked again
    int got = LCMapStringEx(name, flags, p, n, reinterpret_cast<LPWSTR>(&out[start]),
                            static_cast<int>(out.size() - start), nullptr, nullptr, 0);
    if (got == 0) {
        int need = LCMapStringEx(name, flags, p, n, nullptr, 0, nullptr, nullptr, 0);
        out.resize(start + std::max(need, 0));
        got = LCMapStringEx(name, flags, p, n, reinterpret_cast<LPWSTR>(&out[start]), need, nullptr,
                            nullptr, 0);
    }
    // The key ends with its one zero byte, which keeps the next field apart.
    out.resize(start + std::max(got, 0));
}

bool LocaleCollator::Contractions(std::vector<bool>& inContraction,
                                  bool (&asciiContraction)[128]) const {
    // The system does not tell them, so they are found by asking for keys:
    // every character beyond ASCII counts as in one, and an ASCII character
    // is in one where a pair of the simple characters (one weight, then the
    // rest every such text has), or a triple of letters, holding it is not
    // keyed as its characters' weights side by side. The system's
    // contractions of ASCII join letters, two or three (Slovak "ch",
    // Hungarian "dzs"); keys built from these weights are checked against
    // the system's on varied texts before they are used.
    std::fill(inContraction.begin() + 0x80, inContraction.end(), true);
    auto keyOf = [this](std::u16string_view text) {
        std::string key;
        AppendSortKey(key, text);
        return key;
    };
    std::string rest[4];
    std::string zero = keyOf(u"0");
    std::string zeroWeight = zero.substr(0, zero.find('\x01'));
    if (zeroWeight.empty()) return false;
    for (size_t n = 1; n <= 3; ++n) {
        std::string key = keyOf(std::u16string(n, u'0'));
        for (size_t i = 0; i < n; ++i)
            if (key.compare(i * zeroWeight.size(), zeroWeight.size(), zeroWeight) != 0)
                return false;
        rest[n] = key.substr(n * zeroWeight.size());
    }
    std::string weight[128];
    std::vector<char16_t> simple;
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        if (c >= 'A' && c <= 'Z') continue;  // folded away before any key
        std::string key = keyOf(std::u16string(1, c));
        std::string w = key.substr(0, key.find('\x01'));
        if (w.empty()) continue;  // no weight: never in a key from fixed weights
        if (key != w + rest[1]) {
            // A weight, but more than one element: not probed, so kept out.
            inContraction[c] = asciiContraction[c] = true;
            continue;
        }
        weight[c] = w;
        simple.push_back(c);
    }
    auto composes = [&](std::u16string_view text) {
        std::string expected;
        for (char16_t c : text) expected += weight[c];
        return keyOf(text) == expected + rest[text.size()];
    };
    auto mark = [&](std::u16string_view text) {
        for (char16_t c : text) inContraction[c] = asciiContraction[c] = true;
    };
    std::vector<bool> pairContracts(128 * 128);
    for (char16_t a : simple)
        for (char16_t b : simple)
            if (!composes(std::u16string{a, b})) {
                pairContracts[a * 128 + b] = true;
                mark(std::u16string{a, b});
            }
    // A triple holding a pair that contracts has a marked character
    // already, so no entry keyed from fixed weights holds it.
    for (char16_t a = 'a'; a <= 'z'; ++a)
        for (char16_t b = 'a'; b <= 'z'; ++b)
            for (char16_t c = 'a'; c <= 'z'; ++c)
                if (!weight[a].empty() && !weight[b].empty() && !weight[c].empty() &&
                    !pairContracts[a * 128 + b] && !pairContracts[b * 128 + c] &&
                    !composes(std::u16string{a, b, c}))
                    mark(std::u16string{a, b, c});
    return true;
}

char32_t FoldCase(char32_t c) {
    const CaseFold* end = kCaseFolds + kCaseFoldCount;
    const CaseFold* f = std::lower_bound(kCaseFolds, end, c,
                                         [](const CaseFold& e, char32_t v) { return e.from < v; });
    return f != end && f->from == c ? f->to : c;
}

bool IsNfcInert(char32_t c) {
    const CodeRange* end = kNfcActive + kNfcActiveCount;
    const CodeRange* r = std::lower_bound(
        kNfcActive, end, c, [](const CodeRange& e, char32_t v) { return e.last < v; });
    return r == end || c < r->first;
}

namespace {

// A stretch without lone surrogates, through the system.
std::u16string NormalizeStretch(NORM_FORM form, std::u16string_view text) {
    const wchar_t* p = reinterpret_cast<const wchar_t*>(text.data());
    int n = static_cast<int>(text.size());
    if (n == 0 || IsNormalizedString(form, p, n)) return std::u16string(text);
    // The system's estimate may be short; it says so, and is asked again.
    int room = NormalizeString(form, p, n, nullptr, 0);
    for (int tries = 0; tries < 4 && room > 0; ++tries) {
        std::u16string normal(static_cast<size_t>(room), u'\0');
        int got = NormalizeString(form, p, n, reinterpret_cast<wchar_t*>(normal.data()), room);
        if (got > 0) {
            normal.resize(static_cast<size_t>(got));
            return normal;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        room = -got > room ? -got : room * 2;
    }
    return std::u16string(text);
}

// The system refuses text with lone surrogates (the bytes an entry's file
// could not decode); normalization leaves them alone and no character
// composes across them, so the stretches between them are normalised each
// on its own.
std::u16string NormalizeAround(NORM_FORM form, std::u16string_view text) {
    std::u16string out;
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsLoneSurrogateAt(text, i)) continue;
        out += NormalizeStretch(form, text.substr(from, i - from));
        out += text[i];
        from = i + 1;
    }
    if (from == 0) return NormalizeStretch(form, text);
    out += NormalizeStretch(form, text.substr(from));
    return out;
}

}  // namespace

std::u16string ToNfc(std::u16string_view text) { return NormalizeAround(NormalizationC, text); }

std::u16string ToNfd(std::u16string_view text) { return NormalizeAround(NormalizationD, text); }

}  // namespace velmora
