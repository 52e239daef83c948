/*
 * Gives tests a scratch directory tied to one object's lifetime, plus helpers for file bytes and
 * line lists. Paths travel as UTF-8 strings and become filesystem paths at the point of use. Files
 * are opened in binary mode, so CRLF survives unchanged.
 */
#include "tests/TestUtil.h"

#include <fstream>
#include <random>
#include <sstream>

namespace velmora::test {

std::filesystem::path Utf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        root_ = std::filesystem::temp_directory_path() /
                ("velmora-test-" + std::to_string(random() % 1000000000));
        // False means the name already exists, so another number is drawn; other failures throw.
        if (std::filesystem::create_directory(root_)) return;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Removal fails if a test took away owner access to the root, so restore it first.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
}

int TempDir::Entries() const {
    int n = 0;
    // Counts direct children only; exists() follows links, so a dangling one adds 0.
    for (auto& e : std::filesystem::directory_iterator(root_)) n += e.exists();
    return n;
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::string path = Path(name);
    // The temporary stream closes here, flushing the bytes before the path is returned.
    std::ofstream(Utf8Path(path), std::ios::binary) << bytes;
    return path;
}

void TempDir::AppendTo(const std::string& path, const std::string& bytes) {
    std::ofstream(Utf8Path(path), std::ios::binary | std::ios::app) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Join(const std::vector<std::string>& entries, const std::string& end) {
    std::string out;
    for (const auto& e : entries) out += e + end;
    return out;
}

std::vector<std::string> CrLfLines(const std::string& text, bool& ended) {
    std::vector<std::string> lines;
    ended = true;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        // "a\r\nb" yields "a", "b" and ended false; empty text yields no lines and ended true.
        if (end == std::string::npos) {
            ended = false;
            end = text.size();
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

}  // namespace velmora::test
