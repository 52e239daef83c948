// The file layer on POSIX systems: opening, reading and the one-step
// replacement of a file, over the system call table tests may replace.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "core/base/Errors.h"
#include "core/base/PendingNames.h"
#include "core/base/SysCalls.h"
#include "core/text/TextFile.h"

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

std::ptrdiff_t RealPread(int fd, void* bytes, size_t count, long long offset) {
    return ::pread(fd, bytes, count, static_cast<off_t>(offset));
}

const SysCalls kReal{::write,         ::fsync,     ::rename, RealOpen, RealOpenUnnamed,
                     RealLinkUnnamed, RealMkstemp, ::read,   RealPread};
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

// Temporaries a second Ctrl-C removes.
PendingNames<char, PATH_MAX> pending;
// Regular files written in place, which a second Ctrl-C cuts.
PendingFiles inPlace;

mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

}  // namespace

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

bool NamesDevice(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA != hasB) return false;
    // Neither exists yet: the name each would be created under.
    auto created = [](const std::string& path) {
        std::string target = ResolveLinks(path);
        char folder[PATH_MAX];
        if (::realpath(DirName(target).c_str(), folder) == nullptr) return target;
        return std::string(folder) + "/" + BaseName(target);
    };
    return created(a) == created(b);
}

InputFile::InputFile(const std::string& path) : path_(path) {
    // Non-blocking so that a FIFO cannot hang the open; only regular files
    // are read, so /dev/zero cannot fill memory either.
    int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) throw EFOpenError(path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EFOpenError(path);
    }
    handle_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

size_t InputFile::Read(char* into, size_t want) {
    for (;;) {
        ssize_t n = Sys().read(static_cast<int>(handle_), into, std::min<size_t>(want, 1 << 30));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw EFOpenError(path_);
    }
}

size_t InputFile::ReadAt(char* into, size_t want, uint64_t offset) {
    for (;;) {
        std::ptrdiff_t n =
            Sys().pread(static_cast<int>(handle_), into, std::min<size_t>(want, 1 << 30),
                        static_cast<long long>(offset));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw EFOpenError(path_);
    }
}

Buffer ReadWholeDescriptor(int fd) {
    Buffer buffer(1 << 16);
    for (;;) {
        if (buffer.Size() == SIZE_MAX) break;
        char chunk[1 << 16];
        ssize_t n = Sys().read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking input: wait for more rather than fail.
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (n < 0) throw EReadError();
        if (n == 0) break;
        buffer.Append(std::string_view(chunk, static_cast<size_t>(n)));
    }
    return buffer;
}

namespace {

// The file this thread is replacing: its written bytes are handed to the
// disk as they come, so that the flush before the rename waits for little
// more than the last of them, rather than for all.
struct Writeback {
    int fd = -1;
    size_t pending = 0;
};
thread_local Writeback writeback;
constexpr size_t kWritebackStep = size_t{8} << 20;

class WritebackScope {
  public:
    explicit WritebackScope(int fd) : saved_(writeback) { writeback = {fd, 0}; }
    ~WritebackScope() { writeback = saved_; }
    WritebackScope(const WritebackScope&) = delete;
    WritebackScope& operator=(const WritebackScope&) = delete;

  private:
    Writeback saved_;
};

void NoteWritten(int fd, size_t bytes) {
    if (fd != writeback.fd || (writeback.pending += bytes) < kWritebackStep) return;
    writeback.pending = 0;
    // Only a start: where the system cannot, the flush does all as before.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace

void WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            Sys().write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EWriteError();
        done += static_cast<size_t>(n);
    }
    NoteWritten(fd, bytes.size());
}

void TakeBackWritten(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0 || ::ftruncate(fd, 0) != 0) throw EWriteError();
}

namespace {

// Writes the target itself: a FIFO or a device, or a regular file that
// replacing would change (see ReplaceFile). A regular file is overwritten,
// then cut to what was written, also when a write fails, so that it never
// holds old lines after new ones.
void WriteInPlace(const std::string& path, const std::string& target,
                  const std::function<void(int fd)>& write) {
    // Non-blocking, so that a FIFO without a reader is refused at once
    // rather than holding the worker forever.
    int fd = Sys().open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) throw EFCreateError(path);
    // The writes themselves wait for a slow reader.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    auto cut = [&] {
        off_t end = ::lseek(fd, 0, SEEK_CUR);
        return end >= 0 && ::ftruncate(fd, end) == 0;
    };
    // A second Ctrl-C cuts it where the writing stopped, too.
    int slot = regular ? inPlace.Set(fd) : -1;
    try {
        write(fd);
        if (regular && (!cut() || Sys().fsync(fd) != 0)) throw EWriteError();
    } catch (...) {
        if (regular) cut();
        inPlace.Clear(slot);
        ::close(fd);
        throw;
    }
    inPlace.Clear(slot);
    if (::close(fd) != 0 && regular) throw EWriteError();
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
        if (fd_ < 0) {
            error_ = errno;
            name_.clear();
            return;
        }
        pending_ = pending.Set(name_);
    }
    ~Temporary() {
        if (fd_ >= 0) ::close(fd_);
        if (name_.empty()) return;
        ::unlink(name_.c_str());
        pending.Clear(pending_);  // after: a second Ctrl-C meanwhile removes it too
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // -1 where it could not be created, with the reason in Error().
    int Fd() const { return fd_; }
    int Error() const { return error_; }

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
                    pending_ = pending.Set(name_);
                } else if (errno != EEXIST || tries >= 8) {
                    throw EFCreateError(path_);
                }
            }
        }
        fd_ = -1;
        if (::close(fd) != 0) throw EWriteError();
        if (Sys().rename(name_.c_str(), target_.c_str()) != 0) throw EFCreateError(path_);
        pending.Clear(pending_);
        name_.clear();
    }

  private:
    // Beside the target, named after it where that name stays within the
    // file system's 255 bytes a name; a longer target's is a name of our own.
    std::string HiddenName() const {
        std::string base = BaseName(target_);
        constexpr size_t kNameMax = 255, kAdded = 8;  // "." and ".XXXXXX"
        if (base.size() > kNameMax - kAdded) base = "velmora-output";
        return DirName(target_) + "/." + base + ".XXXXXX";
    }

    const std::string& path_;
    const std::string& target_;
    int fd_ = -1;
    int error_ = 0;
    std::string name_;  // empty while unnamed, and once in the target's place
    int pending_ = -1;  // its slot for AbandonReplacement
};

// Whether the fresh file `temp`, given the target's owner and group where
// that was permitted, would differ from the target in them.
bool OwnerDiffers(const struct stat& target, int temp) {
    struct stat st;
    return ::fstat(temp, &st) != 0 || st.st_uid != target.st_uid || st.st_gid != target.st_gid;
}

}  // namespace

void AbandonReplacement() {
    pending.ForEach([](const char* name) { ::unlink(name); });
    // A file written in place is cut where its writing stopped: the new
    // result's beginning and nothing of the old. The offset stands after the
    // last write done (a write under way finishes first).
    // The writer's descriptor is pointed at /dev/null first, so that no
    // write reaches the file after the cut and leaves a gap.
    inPlace.ForEach([](intptr_t writing) {
        int fd = static_cast<int>(writing);
        int file = ::dup(fd);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (file < 0 || null < 0 || ::dup2(null, fd) < 0) return;
        off_t end = ::lseek(file, 0, SEEK_CUR);
        if (end >= 0 && ::ftruncate(file, end) != 0) {
            // Nothing more a handler can do.
        }
    });
}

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

    // All or nothing wherever a fresh file can be what the target was; else
    // the target is written in place, as `echo > file` does: where another
    // name shares it, the folder takes no new file, or the owner or group
    // cannot be given back (Vim's backupcopy=auto asks the same).
    if (exists && st.st_nlink > 1) {
        WriteInPlace(path, target, write);
        return;
    }
    Temporary temp(path, target);
    if (temp.Fd() < 0) {
        bool folderRefused = temp.Error() == EACCES || temp.Error() == EPERM;
        if (!exists || !folderRefused) throw EFCreateError(path);
        WriteInPlace(path, target, write);
        return;
    }
    if (exists) {
        if (::fchown(temp.Fd(), st.st_uid, st.st_gid) != 0) {
            // Not permitted for other owners: OwnerDiffers sees it.
        }
        if (OwnerDiffers(st, temp.Fd())) {
            WriteInPlace(path, target, write);
            return;
        }
    }
    {
        WritebackScope scope(temp.Fd());
        write(temp.Fd());
    }
    if (Sys().fsync(temp.Fd()) != 0) throw EWriteError();
    // After the owner, which would clear set-user-ID bits.
    ::fchmod(temp.Fd(), exists ? st.st_mode & 07777 : 0666 & ~CurrentUmask());
    temp.Commit(exists);
}

}  // namespace velmora
