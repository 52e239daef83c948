#include "core/text/ScratchFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "core/base/SysCalls.h"
#include "core/windows/WidePath.h"

namespace velmora {
namespace {

std::atomic<unsigned> made{0};

}  // namespace

std::string SystemTemporaryFolder() {
    wchar_t folder[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, folder);
    if (n == 0 || n > MAX_PATH + 1) return ".";
    std::wstring path(folder, n);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return Narrow(path);
}

// The C runtime's descriptors, which each file takes one of: msvcrt.dll has
// 2048, whatever _setmaxstdio is asked.
int MostOpenFiles() { return 2048; }

ScratchFile::ScratchFile(const std::string& folder) : folder_(folder) {
    // Deleted on close, and the system closes it when the process ends in any
    // way; the name is the process's and a count, made afresh where taken.
    std::wstring base = WidePath(folder);
    // A root or a folder given with its separator ends in one already.
    if (base.empty() || (base.back() != L'\\' && base.back() != L'/')) base += L'\\';
    base += L"velmora-" + std::to_wstring(GetCurrentProcessId());
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 100 && h == INVALID_HANDLE_VALUE; ++tries) {
        std::wstring name = base + L"-" + std::to_wstring(made.fetch_add(1)) + L".tmp";
        h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) throw EFCreateError(folder);
    // A descriptor for the table's writes.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        throw EFCreateError(folder);
    }
    handle_ = fd;
}

ScratchFile::~ScratchFile() { _close(static_cast<int>(handle_)); }

void ScratchFile::Append(std::string_view bytes, uint64_t needed) {
    // Reading at an offset moves the position here: writes begin at the end.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(handle_)));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size_);
    if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN)) throw EWriteError();
    size_t done = 0;
    while (done < bytes.size()) {
        std::ptrdiff_t n =
            Sys().write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            DWORD error = GetLastError();
            size_ += done;
            if (n == 0 || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
                throw ETempFull(folder_, std::max<uint64_t>(needed, bytes.size()) - done);
            throw EWriteError();
        }
        done += static_cast<size_t>(n);
    }
    size_ += done;
}

void ScratchFile::Truncate(uint64_t size) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(handle_)));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) throw EWriteError();
    size_ = size;
}

size_t ScratchFile::ReadAt(char* into, size_t want, uint64_t offset) const {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(handle_)));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    DWORD ask = static_cast<DWORD>(std::min<size_t>(want, 1 << 30));
    if (ReadFile(h, into, ask, &got, &at)) return got;
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    throw EReadError();
}

}  // namespace velmora
