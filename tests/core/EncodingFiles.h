// The encoding tests' own writers: a name's characters and its 8-bit bytes,
// and the file of some names in each kind of encoding, made here, not by
// the code under test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text/TextEncoding.h"
#include "tests/support/TestUtil.h"

namespace velmora {

inline std::string Utf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline TextEncoding wanted16() { return {TextEncoding::Form::Utf16LE, true, {}}; }

// One entry: its characters, and its bytes in the system's 8-bit code page.
struct Name {
    std::u16string text;
    std::string legacy;
};

enum class Kind { kLegacy, kUtf8, kUtf8Bom, kUtf16LeBom, kUtf16BeBom, kUtf16Le };
inline constexpr Kind kKinds[] = {Kind::kLegacy,     Kind::kUtf8,       Kind::kUtf8Bom,
                                  Kind::kUtf16LeBom, Kind::kUtf16BeBom, Kind::kUtf16Le};

inline const char* KindName(Kind k) {
    static const char* const kNames[] = {"8-bit",
                                         "UTF-8",
                                         "UTF-8 with BOM",
                                         "UTF-16LE with BOM",
                                         "UTF-16BE with BOM",
                                         "UTF-16LE without BOM"};
    return kNames[static_cast<int>(k)];
}

// The file of `names` in `kind`, one per line, CR LF between.
inline std::string FileOf(const std::vector<Name>& names, Kind kind) {
    std::string out;
    bool utf16 = kind == Kind::kUtf16LeBom || kind == Kind::kUtf16BeBom || kind == Kind::kUtf16Le;
    bool be = kind == Kind::kUtf16BeBom;
    if (kind == Kind::kUtf8Bom) out = "\xEF\xBB\xBF";
    if (kind == Kind::kUtf16LeBom) out = "\xFF\xFE";
    if (kind == Kind::kUtf16BeBom) out = "\xFE\xFF";
    for (const Name& n : names) {
        if (utf16) {
            out += test::Utf16(n.text + u"\r\n", be);
        } else {
            out += (kind == Kind::kLegacy ? n.legacy : Utf8(n.text)) + "\r\n";
        }
    }
    return out;
}

// What the output of `added` must be after a new file of `kind`.
inline std::string OutputOf(const std::vector<Name>& added, Kind kind) {
    if (kind == Kind::kUtf16BeBom || kind == Kind::kUtf16Le) kind = Kind::kUtf16LeBom;
    return FileOf(added, kind);
}

}  // namespace velmora
