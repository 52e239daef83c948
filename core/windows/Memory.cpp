// Page advice on Windows: none is asked for; the pages come on first touch.
#include "core/base/Buffer.h"

namespace velmora {

void AdviseHugePages(void*, size_t) {}

bool MakePresent(void*, size_t) { return false; }

// The heap's pages stay committed until the block is freed.
void ReleasePages(void*, size_t) {}
void ReleaseFreedMemory() {}

}  // namespace velmora
