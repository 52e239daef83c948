// Helpers shared by the core's tests: a scratch folder, files in it, and the
// locale variables pinned for one test. Paths are UTF-8 on every platform.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// Where the platform's own collation is expected to differ.
#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// Sets LC_ALL, LC_CTYPE, LC_COLLATE and LANG for its lifetime (POSIX systems,
// where the rule reads them).
std::filesystem::path Utf8Path(const std::string& path);
std::string Utf8Of(const std::filesystem::path& path);

// `text` as UTF-16 bytes of either order, the test's own encoder.
std::string Utf16(std::u16string_view text, bool bigEndian);

class ScopedLocale {
  public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name) const { return Utf8Of(root_ / Utf8Path(name)); }
    std::string Write(const std::string& name, const std::string& bytes) const;
    const std::filesystem::path& Root() const { return root_; }
    // How many entries the folder holds (a temporary left behind shows).
    int Entries() const;
    static void AppendTo(const std::string& path, const std::string& bytes);

  private:
    std::filesystem::path root_;
};

// Gives what `body` gives, run as a user without special rights (POSIX systems): as itself
// when this process has none, else in a child that drops to "nobody". The
// folders it touches must be open to that user.
std::string AsUnprivileged(const std::function<std::string()>& body);

std::string ReadFile(const std::string& path);

// A zip archive of `entries` (name, bytes), each stored as it is with its
// CRC-32: local headers, then the central directory and its end, as every
// zip is laid out.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries);
// A whole .xlsx as Excel opens it, one sheet holding `numbers` down column A,
// its parts in the order Excel writes them.
std::string WorkbookOf(const std::vector<std::string>& numbers);
std::string Join(const std::vector<std::string>& entries, const std::string& end);
// The lines of a text whose every line ends in CR LF, as the program writes
// them; `ended` tells whether the last one did.
std::vector<std::string> CrLfLines(const std::string& text, bool& ended);

}  // namespace velmora::test
