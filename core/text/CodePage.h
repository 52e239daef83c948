// The system code page and collation locale, read from the locale variables
// themselves (the locale need not be installed), and conversions between the
// system code page and Unicode.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

struct LocaleSettings {
    std::string codePage;   // "UTF-8", "windows-936", "GB18030", ... as ICU names them
    std::string collation;  // "zh_CN": a locale without codeset; "" is the root collation
    // The code page of files that are not UTF-8: the system's own, or under
    // a UTF-8 locale its language's legacy one, so that a GBK file from a
    // Windows colleague reads right; "" is codePage.
    std::string fileCodePage;

    const std::string& FileCodePage() const {
        return fileCodePage.empty() ? codePage : fileCodePage;
    }
};

// Where the platform takes its locale from: on POSIX systems the code page
// from LC_ALL, else LC_CTYPE, else LANG; collation from LC_ALL,
// else LC_COLLATE, else LANG.
// On Windows, the system's ANSI code page and the user's default locale.
LocaleSettings LocaleFromEnvironment();

// Whether the platform can convert the code page `name`.
bool CodePageKnown(const std::string& name);

// "zh_CN.GBK" -> "windows-936"; no codeset, "C" or "POSIX" -> "UTF-8".
std::string CodePageOfLocaleName(std::string_view name);
// "zh_CN.GBK@x" -> "zh_CN"; "", "C" or "POSIX" -> "".
std::string CollationOfLocaleName(std::string_view name);
// The code page Windows gives the locale's language: "zh_CN.UTF-8" ->
// "GB18030", "ru_RU" -> "windows-1251", "en_US" -> "windows-1252"; "UTF-8"
// for "C", "POSIX" and no name, where no legacy is known.
std::string LegacyCodePageOfLocaleName(std::string_view name);
// The code page Windows writes where `codePage` is read: "GB18030" ->
// "windows-936" (read as the larger GB18030, written without its four-byte
// forms); every other the same.
std::string AnsiCodePageOf(const std::string& codePage);

// Bytes in `codePage` to UTF-16. Every byte of an invalid or unmapped
// sequence becomes its own lone surrogate U+DC00+byte, so different byte
// strings never give the same text.
std::u16string DecodeLossless(std::string_view bytes, const std::string& codePage);

// UTF-8 text to `codePage`. A character the code page lacks becomes an
// &#x...; escape, so two different characters never give the same bytes.
std::string EncodeFromUtf8(std::string_view utf8, const std::string& codePage);

// Appends UTF-16 `text` (without lone surrogates) in `codePage`; false, with
// `out` perhaps partly written, where the code page lacks a character.
// Never a best-fit or substitute character.
bool EncodeStrict(std::u16string_view text, const std::string& codePage, std::string& out);

// Bytes in `codePage` to UTF-8 for display; invalid bytes become U+FFFD.
std::string DisplayUtf8(std::string_view bytes, const std::string& codePage);

// The same conversions for the code page of the current environment.
std::string SystemFromUtf8(std::string_view utf8);
std::string SystemToUtf8(std::string_view bytes);

}  // namespace velmora
