// The system calls under the file layer, as a table a test may replace to
// make an open, a read, a write, a flush, a link or the rename fail, come up
// short or go slowly.
// Not thread-safe to swap while files are being used.
#pragma once

#include <sys/types.h>

namespace velmora {

struct SysCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    // An unnamed file in `folder` (O_TMPFILE), or -1.
    int (*openUnnamed)(const char* folder, mode_t mode);
    // Gives the unnamed file `fd` the name `to`; fails where `to` exists.
    int (*linkUnnamed)(int fd, const char* to);
    int (*mkstemp)(char* pattern);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};

SysCalls& Sys();
const SysCalls& RealSysCalls();

}  // namespace velmora
