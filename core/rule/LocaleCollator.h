// The platform's part of the comparison rule: the locale's collation of
// UTF-16 text, and Unicode's simple case folding, NFC and NFD. One implementation
// per platform, chosen at build time: ICU on POSIX systems, the system's own
// functions on Windows. Immutable once made; usable from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class LocaleCollator {
  public:
    // `locale` as "zh_CN"; "" or an unknown one is the root collation.
    explicit LocaleCollator(const std::string& locale);
    ~LocaleCollator();
    LocaleCollator(const LocaleCollator&) = delete;
    LocaleCollator& operator=(const LocaleCollator&) = delete;

    // Appends the collation key of `text`, letter case ignored where the
    // platform's keys would otherwise tell it: bytes that compare by memcmp
    // as the locale orders texts, the first level's weights up to the first
    // byte 01, ending in one zero byte.
    void AppendSortKey(std::string& out, std::u16string_view text) const;

    // Marks the code units of every contraction (and context) of the
    // locale's collation in `inContraction` (0x10000 entries), and in
    // `asciiContraction` the ASCII ones of contractions made of ASCII alone.
    // False where they cannot be known.
    bool Contractions(std::vector<bool>& inContraction, bool (&asciiContraction)[128]) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Unicode's simple case folding of `c`.
char32_t FoldCase(char32_t c);
// Whether NFC leaves `c` as it is beside any other character.
bool IsNfcInert(char32_t c);
// `text` in NFC, and in NFD; lone surrogates stay where they are.
std::u16string ToNfc(std::u16string_view text);
std::u16string ToNfd(std::u16string_view text);

}  // namespace velmora
