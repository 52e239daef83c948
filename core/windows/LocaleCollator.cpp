// The locale's collation through the system's own sort keys, letter case
// ignored; case folding from the generated tables, NFC from the system.
#include "core/LocaleCollator.h"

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

bool LocaleCollator::Contractions(std::vector<bool>&, bool (&)[128]) const {
    // The system does not tell them, so no key is built from per-character
    // weights here.
    return false;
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
