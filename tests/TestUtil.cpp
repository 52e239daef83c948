#include "tests/TestUtil.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace velmora::test {

ScopedLocale::ScopedLocale(const std::string& name) {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LC_COLLATE", "LANG"}) {
        const char* v = getenv(var);
        saved_[var] = v ? std::optional<std::string>(v) : std::nullopt;
        setenv(var, name.c_str(), 1);
    }
}

ScopedLocale::~ScopedLocale() {
    for (auto& [var, value] : saved_) {
        if (value) {
            setenv(var.c_str(), value->c_str(), 1);
        } else {
            unsetenv(var.c_str());
        }
    }
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void TempDir::AppendTo(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Join(const std::vector<std::string>& entries, const std::string& end) {
    std::string out;
    for (const auto& e : entries) out += e + end;
    return out;
}

}  // namespace velmora::test
