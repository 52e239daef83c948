// Page advice on Windows: none is asked for; the pages come on first touch.
#include "core/Buffer.h"

namespace velmora {

void AdviseHugePages(void*, size_t) {}

bool MakePresent(void*, size_t) { return false; }

}  // namespace velmora
