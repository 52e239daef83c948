// The detectors' comparison's Unicode helpers, on ICU: converters, encoding
// and decoding, the caseless key entries are compared by, and reading a file.
#pragma once

#include <unicode/ucnv.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace detect {

namespace fs = std::filesystem;

[[noreturn]] void Die(const std::string& why);

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Nothing where ICU has no converter of that name.
Converter Open(const std::string& name);

// Encodes UTF-8 text; false where a character has no exact mapping.
bool Encode(const std::string& utf8, const std::string& charset, std::string& out);
// Whether every byte decodes in `charset`: nothing illegal, unmapped or cut.
bool DecodesWhole(const std::string& bytes, const std::string& charset);
std::string EncodeOrDie(const std::string& utf8, const std::string& charset);
// Decodes as a reader in that encoding would: what does not decode becomes
// ICU's substitute. A leading byte-order mark is dropped, as editors do.
std::u16string Decode(std::string_view bytes, Converter& c);
std::string ToUtf8(std::u16string_view s);
// The caseless key velmora compares entries by: NFD, simple case folding, NFC.
std::string Key(const std::string& utf8);
// The characters of UTF-8 text, each as its bytes.
std::vector<std::string> CodePoints(const std::string& s);
std::string ReadFile(const fs::path& p);

}  // namespace detect
