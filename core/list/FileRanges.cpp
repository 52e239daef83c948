#include "core/list/FileRanges.h"

#include <algorithm>

#include "core/text/LineScan.h"

namespace velmora {
namespace {

// Just past the first line end at `at` or after it, or `end`. A CR's LF
// goes with it: cutting between them would make an empty line of the LF.
uint64_t PastLineEndFrom(InputFile& file, uint64_t at, uint64_t end) {
    char window[4096];
    while (at < end) {
        size_t n = file.ReadAt(window, std::min<uint64_t>(sizeof window, end - at), at);
        if (n == 0) return end;
        for (size_t i = 0; i < n; ++i) {
            if (!IsLineEnd(static_cast<unsigned char>(window[i]))) continue;
            if (window[i] != '\r') return at + i + 1;
            char next = 0;
            if (i + 1 < n) {
                next = window[i + 1];
            } else if (at + i + 1 < end && file.ReadAt(&next, 1, at + i + 1) != 1) {
                return end;
            }
            return at + i + 1 + (next == '\n' ? 1 : 0);
        }
        at += n;
    }
    return end;
}

}  // namespace

std::vector<ByteRange> CutAtLineEnds(InputFile& file, uint64_t begin, uint64_t end, int parts) {
    std::vector<ByteRange> pieces;
    uint64_t from = begin;
    for (int k = 1; k < parts; ++k) {
        uint64_t at =
            begin + (end - begin) * static_cast<uint64_t>(k) / static_cast<uint64_t>(parts);
        if (at < from) continue;
        uint64_t cut = PastLineEndFrom(file, at, end);
        if (cut >= end) break;
        pieces.push_back({from, cut});
        from = cut;
    }
    pieces.push_back({from, end});
    return pieces;
}

}  // namespace velmora
