#include "core/TextFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <new>

#include "core/CodePage.h"
#include "core/Errors.h"
#include "core/SysCalls.h"

namespace velmora {
namespace {

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealMkstemp(char* pattern) { return ::mkostemp(pattern, O_CLOEXEC); }

int RealOpenUnnamed(const char* folder, mode_t mode) {
#ifdef O_TMPFILE
    // Naming it later needs /proc, unless the process may link any file.
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (canName) return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#endif
    errno = EOPNOTSUPP;
    return -1;
}

int RealLinkUnnamed(int fd, const char* to) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

const SysCalls kReal{RealOpen, RealOpenUnnamed, RealLinkUnnamed, RealMkstemp,
                     ::read,   ::write,         ::fsync,         ::rename};
SysCalls current = kReal;

bool IsFileNotFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string DirName(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `path` to the name that is finally written,
// which need not exist yet.
std::string ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(n);
        path = target.front() == '/' ? target : DirName(path) + "/" + target;
    }
    return path;
}

mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// A UTF-16 file without a mark shows itself by zero bytes on one side of
// most code units: digits and line ends are all below U+0100.
int GuessUtf16(const char* p, size_t size) {
    size_t n = std::min<size_t>(size, 1 << 16) & ~size_t{1};
    if (n < 2) return 0;
    size_t evenZeros = 0, oddZeros = 0;
    for (size_t i = 0; i < n; i += 2) {
        evenZeros += p[i] == 0;
        oddZeros += p[i + 1] == 0;
    }
    size_t pairs = n / 2;
    if (pairs < 4) return 0;
    if (oddZeros * 2 >= pairs && evenZeros * 8 < oddZeros) return 1;   // little endian
    if (evenZeros * 2 >= pairs && oddZeros * 8 < evenZeros) return 2;  // big endian
    return 0;
}

}  // namespace

bool LooksLikeUtf16(std::string_view head) {
    if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") return true;
    return GuessUtf16(head.data(), head.size()) != 0;
}

SysCalls& Sys() { return current; }
const SysCalls& RealSysCalls() { return kReal; }

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    std::string base = BaseName(path);
    if (base.find_first_of("*?") == std::string::npos) return IsFileNotFolder(path);
    std::string dir = DirName(path);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    bool result = false;
    while (dirent* e = ::readdir(d)) {
        if (::fnmatch(base.c_str(), e->d_name, 0) == 0) {
            result = IsFileNotFolder(dir + "/" + e->d_name);
            break;
        }
    }
    ::closedir(d);
    return result;
}

std::vector<Span> SplitLines(const char* text, uint64_t begin, uint64_t size) {
    std::vector<Span> lines;
    uint64_t i = begin;
    while (i < size) {
        uint64_t start = i;
        while (i < size) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c <= '\r' && (c == '\r' || c == '\n' || c == '\0')) break;
            ++i;
        }
        uint64_t length = i - start;
        if (length > UINT32_MAX) throw EOutOfMemory();
        lines.push_back({start, static_cast<uint32_t>(length)});
        if (i < size && text[i] == '\r') {
            ++i;
            if (i < size && text[i] == '\n') ++i;
        } else if (i < size) {
            ++i;  // LF or NUL
        }
    }
    return lines;
}

NumberText ParseNumberText(Buffer raw, const std::string& codePage) {
    const char* p = raw.Data();
    size_t size = raw.Size();
    auto starts = [&](std::string_view mark) {
        return size >= mark.size() && std::string_view(p, mark.size()) == mark;
    };
    int utf16 = 0;
    size_t skip = 0;
    if (starts("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (starts("\xFF\xFE")) {
        utf16 = 1, skip = 2;
    } else if (starts("\xFE\xFF")) {
        utf16 = 2, skip = 2;
    } else {
        utf16 = GuessUtf16(p, size);
    }
    NumberText out;
    if (utf16 != 0) {
        std::string converted =
            EncodeFromUtf16(std::string_view(p + skip, size - skip), utf16 == 2, codePage);
        raw.Clear();
        out.text.Append(converted);
        skip = 0;
    } else {
        out.text = std::move(raw);
    }
    out.lines = SplitLines(out.text.Data(), skip, out.text.Size());
    return out;
}

Buffer ReadWholeFile(const std::string& path) {
    // Non-blocking so that a FIFO cannot hang the open; only regular files
    // are read, so /dev/zero cannot fill memory either.
    int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) throw EFOpenError(path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EFOpenError(path);
    }
    Buffer buffer;
    try {
        buffer.Reserve(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw EOutOfMemory();
    }
    size_t got = 0, want = static_cast<size_t>(st.st_size);
    while (got < want) {
        ssize_t n = Sys().read(fd, buffer.Data() + got, std::min<size_t>(want - got, 1 << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            throw EFOpenError(path);
        }
        if (n == 0) break;  // the file shrank: keep what was delivered
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    buffer.SetSize(got);
    return buffer;
}

Buffer ReadWholeDescriptor(int fd) {
    Buffer buffer(1 << 16);
    for (;;) {
        if (buffer.Size() == SIZE_MAX) break;
        char chunk[1 << 16];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.Append(std::string_view(chunk, static_cast<size_t>(n)));
    }
    return buffer;
}

void WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            Sys().write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EWriteError();
        done += static_cast<size_t>(n);
    }
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
    ReplaceFile(path, [bytes](int fd) { WriteAll(fd, bytes); });
}

namespace {

// Writes a target that is no regular file (a FIFO, a device) in place.
void WriteInPlace(const std::string& path, const std::string& target,
                  const std::function<void(int fd)>& write) {
    // Non-blocking, so that a FIFO without a reader is refused at once
    // rather than holding the worker forever.
    int fd = Sys().open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) throw EFCreateError(path);
    // The writes themselves wait for a slow reader.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    try {
        write(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// The file the output is written to before it takes the target's place:
// unnamed where the file system allows, so that a kill leaves nothing behind,
// else a hidden name beside the target.
class Temporary {
  public:
    Temporary(const std::string& path, const std::string& target) : path_(path), target_(target) {
        fd_ = Sys().openUnnamed(DirName(target).c_str(), 0600);
        if (fd_ >= 0) return;
        name_ = HiddenName();
        fd_ = Sys().mkstemp(name_.data());
        if (fd_ < 0) throw EFCreateError(path);
    }
    ~Temporary() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int Fd() const { return fd_; }

    // Closes it and puts it in the target's place.
    void Commit(bool targetExists) {
        int fd = fd_;
        bool unnamed = name_.empty();
        if (unnamed && !targetExists && Sys().linkUnnamed(fd, target_.c_str()) == 0) {
            fd_ = -1;
            if (::close(fd) != 0) throw EWriteError();
            return;
        }
        if (unnamed) {
            // A name of its own for the moment of the rename.
            for (int tries = 0; name_.empty(); ++tries) {
                std::string name = HiddenName();
                int probe = ::mkstemp(name.data());
                if (probe < 0) throw EFCreateError(path_);
                ::close(probe);
                ::unlink(name.c_str());
                if (Sys().linkUnnamed(fd, name.c_str()) == 0) {
                    name_ = name;
                } else if (errno != EEXIST || tries >= 8) {
                    throw EFCreateError(path_);
                }
            }
        }
        fd_ = -1;
        if (::close(fd) != 0) throw EWriteError();
        if (Sys().rename(name_.c_str(), target_.c_str()) != 0) throw EFCreateError(path_);
        name_.clear();
    }

  private:
    std::string HiddenName() const {
        return DirName(target_) + "/." + BaseName(target_) + ".XXXXXX";
    }

    const std::string& path_;
    const std::string& target_;
    int fd_ = -1;
    std::string name_;  // empty while unnamed, and once in the target's place
};

}  // namespace

void ReplaceFile(const std::string& path, const std::function<void(int fd)>& write) {
    if (path.empty()) throw EFCreateError(path);
    std::string target = ResolveLinks(path);
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw EFCreateError(path);
    if (exists && !S_ISREG(st.st_mode)) {
        WriteInPlace(path, target, write);
        return;
    }
    // A read-only target is refused, as replacing it would otherwise succeed.
    if (exists && ::access(target.c_str(), W_OK) != 0) throw EFCreateError(path);

    Temporary temp(path, target);
    write(temp.Fd());
    if (Sys().fsync(temp.Fd()) != 0) throw EWriteError();
    if (exists) {
        ::fchmod(temp.Fd(), st.st_mode & 07777);
        if (::fchown(temp.Fd(), st.st_uid, st.st_gid) != 0) {
            // Not permitted for other owners; the bits above still hold.
        }
    } else {
        ::fchmod(temp.Fd(), 0666 & ~CurrentUmask());
    }
    temp.Commit(exists);
}

}  // namespace velmora
