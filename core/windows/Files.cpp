// The file layer on Windows: files opened by their UTF-8 names through the
// wide functions, read with read sharing only, and the output written
// unshared to a temporary that takes the target's place when complete.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
// The core's own ReplaceFile, not the system's macro for ReplaceFileW.
#undef ReplaceFile

#include <algorithm>
#include <atomic>
#include <new>

#include "core/base/Errors.h"
#include "core/base/PendingNames.h"
#include "core/base/SysCalls.h"
#include "core/text/TextFile.h"
#include "core/windows/WidePath.h"

namespace velmora {
namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool IsFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder part of a long-path form, and its last component.
std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}
std::wstring NameOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::ptrdiff_t RealWrite(int fd, const void* bytes, size_t count) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD wrote = 0;
    DWORD ask = static_cast<DWORD>(std::min<size_t>(count, 1 << 30));
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, bytes, ask, &wrote, nullptr)) return -1;
    return wrote;
}

int RealFlush(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) ? 0 : -1;
}

// Replacing an existing target keeps that one's attributes and security.
int RealReplace(const char* from, const char* to) {
    std::wstring source = Widen(from), target = Widen(to);
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : -1;
    if (!::ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr))
        return -1;
    // Not every implementation carries the attributes over.
    if (GetFileAttributesW(target.c_str()) != attributes)
        SetFileAttributesW(target.c_str(), attributes);
    return 0;
}

const SysCalls kReal{RealWrite, RealFlush, RealReplace, nullptr, nullptr,
                     nullptr,   nullptr,   nullptr,     nullptr};
SysCalls current = kReal;

}  // namespace

SysCalls& Sys() { return current; }
const SysCalls& RealSysCalls() { return kReal; }

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    // The system's own wildcard rule; the first match decides.
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(WidePath(path).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool NamesDevice(const std::string& path) {
    // As WidePath spells them: "\\.\COM1", "NUL", a named pipe.
    return !path.empty() && WidePath(path).rfind(L"\\\\.\\", 0) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE h = CreateFileW(WidePath(path).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool known = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    bool hasA = identify(a, ia), hasB = identify(b, ib);
    if (hasA && hasB)
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    if (hasA != hasB) return false;
    // Neither exists yet: the name each would be created under, its folder
    // as the system resolves it (a junction, a short name), compared in the
    // system's case rule.
    auto created = [](const std::string& path) {
        std::wstring full = WidePath(path);
        HANDLE h = CreateFileW(FolderOf(full).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return full;
        std::wstring folder(32768, L'\0');
        DWORD n = GetFinalPathNameByHandleW(h, folder.data(), static_cast<DWORD>(folder.size()),
                                            FILE_NAME_NORMALIZED);
        CloseHandle(h);
        if (n == 0 || n >= folder.size()) return full;
        folder.resize(n);
        return folder + L"\\" + NameOf(full);
    };
    std::wstring wa = created(a), wb = created(b);
    return CompareStringOrdinal(wa.c_str(), -1, wb.c_str(), -1, TRUE) == CSTR_EQUAL;
}

InputFile::InputFile(const std::string& path) : path_(path) {
    // Read sharing only: a file another program is writing is refused.
    HANDLE h =
        CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw EFOpenError(path);
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        throw EFOpenError(path);
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    size_ = static_cast<uint64_t>(size.QuadPart);
}

InputFile::~InputFile() { CloseHandle(AsHandle(handle_)); }

size_t InputFile::Read(char* into, size_t want) {
    DWORD got = 0;
    DWORD ask = static_cast<DWORD>(std::min<size_t>(want, 1 << 30));
    if (!ReadFile(AsHandle(handle_), into, ask, &got, nullptr)) throw EFOpenError(path_);
    return got;
}

size_t InputFile::ReadAt(char* into, size_t want, uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    DWORD ask = static_cast<DWORD>(std::min<size_t>(want, 1 << 30));
    if (ReadFile(AsHandle(handle_), into, ask, &got, &at)) return got;
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    throw EFOpenError(path_);
}

Buffer ReadWholeDescriptor(int fd) {
    _setmode(fd, _O_BINARY);
    Buffer buffer(1 << 16);
    for (;;) {
        char chunk[1 << 16];
        int n = _read(fd, chunk, sizeof chunk);
        // A pipe whose writer has gone ends the input; any other failure
        // is an error, not an end.
        if (n < 0 && errno == EPIPE) break;
        if (n < 0) throw EReadError();
        if (n == 0) break;
        buffer.Append(std::string_view(chunk, static_cast<size_t>(n)));
    }
    return buffer;
}

void WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        std::ptrdiff_t n = Sys().write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw EWriteError();
        done += static_cast<size_t>(n);
    }
}

void TakeBackWritten(int fd) {
    if (_lseeki64(fd, 0, SEEK_SET) != 0 || _chsize_s(fd, 0) != 0) throw EWriteError();
}

namespace {

// Temporaries a second Ctrl-C removes.
PendingNames<wchar_t, 32768> pending;
// Disk files written in place, which a second Ctrl-C cuts.
PendingFiles inPlace;

// Writes `write`'s bytes to an open handle, which it then closes; a disk
// file is cut to what was written, also when a write fails, and flushed.
void WriteThrough(const std::string& path, HANDLE h, const std::function<void(int fd)>& write) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        throw EFCreateError(path);
    }
    bool disk = GetFileType(h) == FILE_TYPE_DISK;
    int slot = disk ? inPlace.Set(reinterpret_cast<intptr_t>(h)) : -1;
    try {
        write(fd);
        if (disk && (!SetEndOfFile(h) || Sys().fsync(fd) != 0)) throw EWriteError();
    } catch (...) {
        if (disk) SetEndOfFile(h);
        inPlace.Clear(slot);
        _close(fd);
        throw;
    }
    inPlace.Clear(slot);
    _close(fd);
}

// Writes the target itself: a device, or a file that replacing would change.
void WriteInPlace(const std::string& path, const std::wstring& target,
                  const std::function<void(int fd)>& write) {
    HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw EFCreateError(path);
    WriteThrough(path, h, write);
}

// Whether a fresh file in the target's place would lose a second name that
// shares it (a hard link).
bool HasOtherNames(const std::wstring& target) {
    HANDLE h = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool shared = GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1;
    CloseHandle(h);
    return shared;
}

// The file the output is written to before it takes the target's place: a
// name of its own beside the target, opened without sharing but for
// deletion, so that AbandonReplacement can remove it; deleted unless
// committed.
class Temporary {
  public:
    Temporary(const std::wstring& target) {
        static std::atomic<unsigned> serial{0};
        for (int tries = 0; tries < 16; ++tries) {
            wchar_t suffix[48];
            swprintf(suffix, 48, L".%lx-%x.tmp", GetCurrentProcessId(), serial.fetch_add(1));
            // Named after the target where that stays within a name's 255
            // characters; a longer target's is a name of our own.
            std::wstring base = NameOf(target);
            if (base.size() + 1 + wcslen(suffix) > 255) base = L"velmora-output";
            name_ = FolderOf(target) + L"\\~" + base + suffix;
            HANDLE h = CreateFileW(name_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
                if (fd_ < 0) {
                    CloseHandle(h);
                    DeleteFileW(name_.c_str());
                    break;
                }
                pending_ = pending.Set(name_);
                return;
            }
            error_ = GetLastError();
            if (error_ != ERROR_FILE_EXISTS) break;
        }
        name_.clear();
    }
    ~Temporary() {
        if (fd_ >= 0) _close(fd_);
        if (name_.empty()) return;
        DeleteFileW(name_.c_str());
        pending.Clear(pending_);  // after: a second Ctrl-C meanwhile removes it too
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // -1 where it could not be created, with the system's reason in Error().
    int Fd() const { return fd_; }
    DWORD Error() const { return error_; }

    // Flushes and closes it, then puts it in the target's place: replacing
    // an existing target keeps that one's attributes and security.
    void Commit(const std::string& path, const std::wstring& target) {
        if (Sys().fsync(fd_) != 0) throw EWriteError();
        int fd = fd_;
        fd_ = -1;
        if (_close(fd) != 0) throw EWriteError();
        std::string from = Narrow(name_), to = Narrow(target);
        bool done = false;
        for (int tries = 0; tries < 2 && !done; ++tries)
            done = Sys().rename(from.c_str(), to.c_str()) == 0;
        if (!done) throw EFCreateError(path);
        pending.Clear(pending_);
        name_.clear();
    }

  private:
    std::wstring name_;  // empty once in the target's place
    int fd_ = -1;
    DWORD error_ = 0;
    int pending_ = -1;  // its slot for AbandonReplacement
};

}  // namespace

void AbandonReplacement() {
    pending.ForEach([](const wchar_t* name) { DeleteFileW(name); });
    // A file written in place ends where its writing stopped: the new
    // result's beginning, nothing of the old (a write under way on the
    // handle finishes first).
    inPlace.ForEach([](intptr_t h) { SetEndOfFile(reinterpret_cast<HANDLE>(h)); });
}

void ReplaceFile(const std::string& path, const std::function<void(int fd)>& write) {
    if (path.empty()) throw EFCreateError(path);
    std::wstring target = WidePath(path);
    if (target.rfind(L"\\\\.\\", 0) == 0) {
        // A device ("NUL", "COM1") is written in place.
        WriteInPlace(path, target, write);
        return;
    }
    DWORD attributes = GetFileAttributesW(target.c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (IsFolder(attributes)) throw EFCreateError(path);
    // A read-only target is refused, as replacing it would otherwise succeed.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) throw EFCreateError(path);
    // All or nothing wherever a fresh file can be what the target was; a
    // target with other names, or in a folder closed to new files, is
    // written in place.
    if (exists && HasOtherNames(target)) {
        WriteInPlace(path, target, write);
        return;
    }
    Temporary temp(target);
    if (temp.Fd() < 0) {
        if (!exists || temp.Error() != ERROR_ACCESS_DENIED) throw EFCreateError(path);
        WriteInPlace(path, target, write);
        return;
    }
    write(temp.Fd());
    temp.Commit(path, target);
}

}  // namespace velmora
