// Page advice on Linux: transparent huge pages, pages made present ahead of
// their first write, and pages given back.
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

#include "core/base/Buffer.h"

namespace velmora {

namespace {

// Gives `advice` for the whole pages of `page` bytes inside [p, p + bytes).
void AdviseWholePages(void* p, size_t bytes, uintptr_t page, int advice) {
    uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void AdviseHugePages(void* p, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (bytes >= 4 * kHuge) AdviseWholePages(p, bytes, kHuge, MADV_HUGEPAGE);
}

void ReleasePages(void* p, size_t bytes) { AdviseWholePages(p, bytes, 4096, MADV_DONTNEED); }

void ReleaseFreedMemory() {
    // Under a sanitizer, whose allocator stands in for glibc's, there is no
    // heap of glibc's to trim.
#ifndef VELMORA_SANITIZED
    malloc_trim(0);
#endif
}

bool MakePresent(void* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    return madvise(p, bytes, MADV_POPULATE_WRITE) == 0;
#else
    (void)p, (void)bytes;
    return false;
#endif
}

}  // namespace velmora
