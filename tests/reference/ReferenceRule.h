// The list comparison rule and what a run writes, modelled straight on ICU's
// C API, apart from the core, so that the program can be checked against an
// account of the rule that shares none of its shortcuts.
#pragma once

#include <unicode/ucol.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmora::reference {

// Well-formed UTF-8 to UTF-16 and back; invalid input becomes U+FFFD, so a
// broken output shows as a differing line rather than an exception.
std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);
// UTF-8 text in the charset ICU's converter of that name gives ("GBK",
// "GB18030", "UTF-16LE"), and back; raises std::runtime_error where the
// charset cannot carry a character or the converter cannot be opened.
std::string ToCharset(std::string_view utf8, const char* charset);
std::string FromCharset(std::string_view bytes, const char* charset);

class ReferenceRule {
  public:
    // `collation` is a locale name without codeset or modifier: "zh_CN".
    explicit ReferenceRule(const std::string& collation);
    ~ReferenceRule();
    ReferenceRule(const ReferenceRule&) = delete;
    ReferenceRule& operator=(const ReferenceRule&) = delete;

    // F: the entry in NFD, each code point simply case folded, then NFC.
    static std::u16string Folded(std::u16string_view entry);
    // Orders two folded texts; 0 only where they are the same text.
    int CompareFolded(const std::u16string& a, const std::u16string& b) const;

    // The lines a run writes, in order: each entry of `fresh` equal to no
    // entry of `old`, once, spelt as it first comes in `fresh`.
    std::vector<std::string> Added(const std::vector<std::string>& old,
                                   const std::vector<std::string>& fresh) const;

  private:
    int Collate(const std::u16string& a, const std::u16string& b) const;
    UCollator* collator_ = nullptr;
};

}  // namespace velmora::reference
