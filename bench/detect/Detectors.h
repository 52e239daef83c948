// The three detectors compared, each scored by the lines of a file it reads
// right: uchardet, ICU's charset detection and velmora-cli itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "bench/detect/Corpus.h"

namespace detect {

struct Verdict {
    std::string said;  // the encoding the detector named, or why none
    size_t right = 0;  // truth lines read right
};

Verdict Uchardet(const std::string& bytes, const std::unordered_set<std::string>& truth);
Verdict IcuDetect(const std::string& bytes, const std::unordered_set<std::string>& truth);

// velmora-cli with OLD empty and NEW the file: its output read in the encoding
// its summary says it wrote.
class Velmora {
  public:
    Velmora(std::string cli, std::filesystem::path work);
    Verdict Run(const CorpusFile& f, const std::string& locale,
                const std::unordered_set<std::string>& truth) const;

  private:
    std::string cli_;
    std::filesystem::path work_;
};

}  // namespace detect
