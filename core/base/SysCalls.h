// The calls under the file layer, as one table on every platform, which a
// test may replace to make a write, a flush or the replacement fail, come up
// short or go slowly. The POSIX layer also reads, opens and links through
// it; those entries are null on Windows, whose layer does not use them.
// Not thread-safe to swap while files are being used.
#pragma once

#include <cstddef>

namespace velmora {

struct SysCalls {
    // Writes up to `count` bytes to the descriptor `fd`: how many it wrote,
    // or -1.
    std::ptrdiff_t (*write)(int fd, const void* bytes, size_t count);
    // Flushes `fd`'s file to the disk: 0, or -1.
    int (*fsync)(int fd);
    // Puts the complete temporary `from` in the place of `to` (UTF-8 names;
    // `to` may exist): 0, or -1.
    int (*rename)(const char* from, const char* to);

    // POSIX systems only.
    int (*open)(const char* path, int flags, unsigned mode);
    // An unnamed file in `folder` (O_TMPFILE), or -1.
    int (*openUnnamed)(const char* folder, unsigned mode);
    // Gives the unnamed file `fd` the name `to`; fails where `to` exists.
    int (*linkUnnamed)(int fd, const char* to);
    int (*mkstemp)(char* pattern);
    std::ptrdiff_t (*read)(int fd, void* bytes, size_t count);
    // Reads at `offset` without moving the descriptor's position.
    std::ptrdiff_t (*pread)(int fd, void* bytes, size_t count, long long offset);
};

SysCalls& Sys();
const SysCalls& RealSysCalls();

}  // namespace velmora
