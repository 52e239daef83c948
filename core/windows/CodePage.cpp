// Code pages through the system's own conversions, and the locale from the
// system: its ANSI code page and the user's default locale.
#include "core/text/CodePage.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/windows/WidePath.h"

namespace velmora {
namespace {

// "UTF-8", "GB18030", "windows-936", "cp1252", "1252" -> the system's number.
UINT CodePageNumber(const std::string& name) {
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (n == "utf-8" || n == "utf8") return CP_UTF8;
    if (n == "gb18030") return 54936;
    for (const char* prefix : {"windows-", "cp", "ibm-", ""}) {
        std::string p = prefix;
        if (n.rfind(p, 0) != 0 || n.size() == p.size()) continue;
        std::string digits = n.substr(p.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        UINT cp = static_cast<UINT>(std::stoul(digits));
        if (IsValidCodePage(cp)) return cp;
    }
    return 0;
}

UINT Known(const std::string& name) {
    UINT cp = CodePageNumber(name);
    return cp != 0 ? cp : CP_UTF8;
}

// Code pages whose conversions refuse to report unmapped characters: they
// map all of Unicode but lone surrogates.
bool MapsAllOfUnicode(UINT cp) { return cp == CP_UTF8 || cp == 54936; }

bool Decode(UINT cp, const char* p, int n, std::u16string& out, DWORD flags) {
    int need = MultiByteToWideChar(cp, flags, p, n, nullptr, 0);
    if (need <= 0) return false;
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(need));
    MultiByteToWideChar(cp, flags, p, n, reinterpret_cast<wchar_t*>(&out[at]), need);
    return true;
}

std::u16string DecodeWith(UINT cp, std::string_view bytes, DWORD flags) {
    std::u16string out;
    if (!bytes.empty()) Decode(cp, bytes.data(), static_cast<int>(bytes.size()), out, flags);
    return out;
}

void AppendEscape(std::string& out, char32_t c) {
    char escape[16];
    std::snprintf(escape, sizeof escape, "&#x%X;", static_cast<unsigned>(c));
    out += escape;
}

// Appends `n` code units at `p` in `cp`; false, appending nothing, where
// the code page lacks one of their characters.
bool EncodeInto(UINT cp, const wchar_t* p, int n, std::string& out) {
    BOOL usedDefault = FALSE;
    BOOL* used = MapsAllOfUnicode(cp) ? nullptr : &usedDefault;
    DWORD flags = MapsAllOfUnicode(cp) ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    int need = WideCharToMultiByte(cp, flags, p, n, nullptr, 0, nullptr, used);
    if (need <= 0 || usedDefault) return false;
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(need));
    WideCharToMultiByte(cp, flags, p, n, out.data() + at, need, nullptr, used);
    return true;
}

// UTF-16 to `cp`, a character the code page lacks as an &#x...; escape.
std::string Encode(std::u16string_view text, UINT cp) {
    std::string out;
    const wchar_t* p = reinterpret_cast<const wchar_t*>(text.data());
    // Whole, where nothing is unmapped: the common case; else character by
    // character.
    if (text.empty() || EncodeInto(cp, p, static_cast<int>(text.size()), out)) return out;
    for (size_t i = 0; i < text.size();) {
        size_t units =
            !IsLoneSurrogateAt(text, i) && text[i] >= 0xD800 && text[i] <= 0xDBFF ? 2 : 1;
        if (!EncodeInto(cp, p + i, static_cast<int>(units), out)) {
            char32_t c = units == 2 ? 0x10000 + ((text[i] - 0xD800) << 10) + (text[i + 1] - 0xDC00)
                                    : text[i];
            AppendEscape(out, c);
        }
        i += units;
    }
    return out;
}

}  // namespace

bool CodePageKnown(const std::string& name) { return CodePageNumber(name) != 0; }

LocaleSettings LocaleFromEnvironment() {
    UINT acp = GetACP();
    std::string codePage = acp == CP_UTF8 ? "UTF-8"
                           : acp == 54936 ? "GB18030"
                                          : "windows-" + std::to_string(acp);
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    std::string locale;
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) {
        locale = Narrow(name);
        std::replace(locale.begin(), locale.end(), '-', '_');
    }
    // With the system's code page set to UTF-8, files that are not UTF-8
    // are still most likely in the user's language's own code page.
    std::string files = codePage;
    UINT legacy = 0;
    if (acp == CP_UTF8 &&
        GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT,
                        LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPWSTR>(&legacy), sizeof legacy / sizeof(wchar_t)) > 0 &&
        legacy != 0 && legacy != CP_UTF8 && IsValidCodePage(legacy))
        files = legacy == 54936 ? "GB18030" : "windows-" + std::to_string(legacy);
    return {codePage, locale, files};
}

std::u16string DecodeLossless(std::string_view bytes, const std::string& codePage) {
    UINT cp = Known(codePage);
    std::u16string out;
    if (bytes.empty()) return out;
    if (Decode(cp, bytes.data(), static_cast<int>(bytes.size()), out, MB_ERR_INVALID_CHARS))
        return out;
    // Some bytes do not decode: each character in turn, the shortest valid
    // sequence first, and every byte that starts none becomes U+DC00+byte.
    CPINFO info{};
    int longest = GetCPInfo(cp, &info) ? static_cast<int>(info.MaxCharSize) : 4;
    if (cp == CP_UTF8) longest = 4;
    const char* p = bytes.data();
    int size = static_cast<int>(bytes.size());
    for (int i = 0; i < size;) {
        int taken = 0;
        for (int len = 1; len <= longest && i + len <= size && taken == 0; ++len)
            if (Decode(cp, p + i, len, out, MB_ERR_INVALID_CHARS)) taken = len;
        if (taken == 0) {
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(p[i]));
            taken = 1;
        }
        i += taken;
    }
    return out;
}

std::string EncodeFromUtf8(std::string_view utf8, const std::string& codePage) {
    return Encode(DecodeWith(CP_UTF8, utf8, 0), Known(codePage));
}

bool EncodeStrict(std::u16string_view text, const std::string& codePage, std::string& out) {
    UINT cp = CodePageNumber(codePage);
    if (cp == 0) return false;
    if (text.empty()) return true;
    return EncodeInto(cp, reinterpret_cast<const wchar_t*>(text.data()),
                      static_cast<int>(text.size()), out);
}

std::string DisplayUtf8(std::string_view bytes, const std::string& codePage) {
    std::u16string text = DecodeWith(Known(codePage), bytes, 0);
    return Encode(text, CP_UTF8);
}

}  // namespace velmora
