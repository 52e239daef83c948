// Writing one answer of a run: whole, or in parts of at most so many lines
// for platforms that take files of a limited size.
#pragma once

#include <string>

#include "core/list/StringList.h"
#include "core/run/Request.h"

namespace velmora {

// The name of part `number` (from 1) of `path`: "-0001" before the last
// component's extension, "out.txt" giving "out-0001.txt", "out" "out-0001".
std::string PartName(const std::string& path, int number);

// Writes `list` to `target`, in list.WritableEncoding(wanted). With a split,
// as consecutive parts of at most `split` lines in that one encoding, each
// replaced only once it is complete, as the whole file is; an empty list
// gives one empty part. Raises the errors of the writes; the parts written
// before one fails stay.
Written WriteAnswer(const TStringList& list, const OutputTarget& target,
                    const TextEncoding& wanted);

}  // namespace velmora
