// The system calls under the file layer, as a table a test may replace to
// make an open, a read, a write, a flush or the rename fail or come up short.
// Not thread-safe to swap while files are being used.
#pragma once

#include <sys/types.h>

namespace velmora {

struct SysCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*mkstemp)(char* pattern);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};

SysCalls& Sys();
const SysCalls& RealSysCalls();

}  // namespace velmora
