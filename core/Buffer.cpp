#include "core/Buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace velmora {

void Buffer::Reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    std::unique_ptr<char[]> fresh(new char[capacity]);
    constexpr size_t kHuge = size_t{2} << 20;
    if (capacity >= 4 * kHuge) {
        auto begin = (reinterpret_cast<uintptr_t>(fresh.get()) + kHuge - 1) & ~(kHuge - 1);
        auto end = (reinterpret_cast<uintptr_t>(fresh.get()) + capacity) & ~(kHuge - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    if (size_ > 0) std::memcpy(fresh.get(), data_.get(), size_);
    data_ = std::move(fresh);
    capacity_ = capacity;
}

}  // namespace velmora
