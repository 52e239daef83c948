// Unicode's simple case folding and the characters NFC can change, as tables
// generated at build time from the build machine's ICU (so both platforms
// fold alike).
#pragma once

#include <cstddef>

namespace velmora {

struct CaseFold {
    char32_t from, to;
};
struct CodeRange {
    char32_t first, last;
};

// Sorted by `from`; every character not listed folds to itself.
extern const CaseFold kCaseFolds[];
extern const size_t kCaseFoldCount;
// Sorted, disjoint; every character outside them is NFC-inert.
extern const CodeRange kNfcActive[];
extern const size_t kNfcActiveCount;

}  // namespace velmora
