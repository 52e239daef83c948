// Cutting a file into pieces that begin where lines begin, so that each may
// be split on a core of its own and the pieces' lines, joined in order, are
// the file's.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/LineScan.h"
#include "core/text/TextFile.h"

namespace velmora {

struct ByteRange {
    uint64_t begin, end;
};

// [begin, end) of `file` in at most `parts` pieces of about equal length,
// each after the first beginning just past a line end (a CR LF whole) of the
// `units` counted from `begin`; fewer where lines are longer than a piece.
std::vector<ByteRange> CutAtLineEnds(InputFile& file, uint64_t begin, uint64_t end, int parts,
                                     LineUnits units = {});

}  // namespace velmora
