// The test helpers that only POSIX systems have.
#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TestUtil.h"

namespace velmora::test {

ScopedLocale::ScopedLocale(const std::string& name) {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LC_COLLATE", "LANG"}) {
        const char* v = getenv(var);
        // An unset variable is kept as nullopt, apart from one set to an empty string, so the
        // destructor can unset it again.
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

std::string AsUnprivileged(const std::function<std::string()>& body) {
    if (geteuid() != 0) return body();
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        constexpr uid_t kNobody = 65534;
        // The groups and the gid go before the uid: once root is given up, the process may no
        // longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        std::string result = body();
        bool ok =
            write(fds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
        _exit(ok ? 0 : 3);
    }
    // Without this close, read would not see the end when the child exits, and the loop would
    // hang. Reading before waitpid keeps a result larger than the pipe's buffer from blocking the
    // child.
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

}  // namespace velmora::test
