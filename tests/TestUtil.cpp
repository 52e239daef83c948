#include "tests/TestUtil.h"

#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

int TempDir::Entries() const {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(root_)) n += e.exists();
    return n;
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void TempDir::AppendTo(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::string AsUnprivileged(const std::function<std::string()>& body) {
    if (geteuid() != 0) return body();
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        std::string result = body();
        bool ok =
            write(fds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
        _exit(ok ? 0 : 3);
    }
    close(fds[1]);
    std::string result;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) result.append(chunk, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the unprivileged child failed";
    return result;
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
