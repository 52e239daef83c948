#include "core/run/Answers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace velmora {

std::string PartName(const std::string& path, int number) {
    // Both separators, since Windows paths take either.
    size_t name = path.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    size_t dot = path.rfind('.');
    // A name that begins with its only dot (".list") has no extension.
    if (dot == std::string::npos || dot <= name) dot = path.size();
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%04d", number);
    return path.substr(0, dot) + suffix + path.substr(dot);
}

Written WriteAnswer(const TStringList& list, const OutputTarget& target,
                    const TextEncoding& wanted) {
    const std::string& path = target.path;
    const int split = target.split;
    if (target.fd >= 0) return {{path}, list.SaveToDescriptor(target.fd, wanted).Name()};
    if (split <= 0) return {{path}, list.SaveToFile(path, wanted).Name()};
    // One encoding for all the parts, so that they read alike.
    TextEncoding encoding = list.WritableEncoding(wanted);
    Written written{{}, encoding.Name()};
    const int64_t count = list.Count();
    const int64_t parts = std::max<int64_t>(1, (count + split - 1) / split);
    for (int64_t k = 0; k < parts; ++k) {
        int begin = static_cast<int>(k * split);
        int end = static_cast<int>(std::min<int64_t>(count, int64_t{begin} + split));
        TStringList part;
        part.Reserve(end - begin);
        for (int i = begin; i < end; ++i) part.AppendFrom(list, i);
        written.files.push_back(PartName(path, static_cast<int>(k + 1)));
        part.SaveToFile(written.files.back(), encoding);
    }
    return written;
}

}  // namespace velmora
