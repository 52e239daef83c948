#include "core/list/FileRanges.h"

#include <algorithm>

namespace velmora {
namespace {

// Up to `want` bytes of the file from `at`, fewer only at its end.
size_t ReadFully(InputFile& file, char* into, size_t want, uint64_t at) {
    size_t got = 0;
    for (size_t n = 1; got < want && n > 0; got += n)
        n = file.ReadAt(into + got, want - got, at + got);
    return got;
}

// Just past the first line end at `at` or after it, or `end`; `at` is where
// a unit begins. A CR's LF goes with it: cutting between them would make an
// empty line of the LF.
uint64_t PastLineEndFrom(InputFile& file, uint64_t at, uint64_t end, LineUnits units) {
    const size_t w = units.width;
    char window[4096];
    while (at < end) {
        // Whole units alone: a read may stop inside one.
        size_t n = ReadFully(file, window, std::min<uint64_t>(sizeof window, end - at), at) / w * w;
        if (n == 0) return end;
        for (size_t i = 0; i < n; i += w) {
            if (!units.EndsAt(window + i)) continue;
            uint64_t past = at + i + w;
            if (units.At(window + i) != '\r') return past;
            char next[2] = {};
            if (i + 2 * w <= n) {
                std::copy_n(window + i + w, w, next);
            } else if (past + w > end) {
                return past;
            } else if (ReadFully(file, next, w, past) != w) {
                return end;
            }
            return past + (units.At(next) == '\n' ? w : 0);
        }
        at += n;
    }
    return end;
}

}  // namespace

std::vector<ByteRange> CutAtLineEnds(InputFile& file, uint64_t begin, uint64_t end, int parts,
                                     LineUnits units) {
    std::vector<ByteRange> pieces;
    uint64_t from = begin;
    for (int k = 1; k < parts; ++k) {
        uint64_t at =
            begin + (end - begin) * static_cast<uint64_t>(k) / static_cast<uint64_t>(parts);
        at -= (at - begin) % units.width;
        if (at < from) continue;
        uint64_t cut = PastLineEndFrom(file, at, end, units);
        if (cut >= end) break;
        pieces.push_back({from, cut});
        from = cut;
    }
    pieces.push_back({from, end});
    return pieces;
}

}  // namespace velmora
