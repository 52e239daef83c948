// The comparison's corpus: list files in the encodings users keep, clean
// and spoiled as files get spoiled, each with the lines it truly holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/detect/Entries.h"

namespace detect {

struct FileEncoding;

struct CorpusFile {
    std::string category;  // a row of the report
    std::string kind;
    size_t lines = 0;  // lines written, cut and stray ones too
    std::string locale;
    std::filesystem::path path;
    std::vector<std::string> truth;  // every line that can be read right
};

class Corpus {
  public:
    Corpus(const Sources& s, std::filesystem::path dir) : sources_(s), dir_(std::move(dir)) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    std::vector<CorpusFile> Build();

  private:
    std::vector<std::string> Lines(Random& r, Language lang, Kind kind, size_t n,
                                   bool lastLineWide);
    void AddEncoding(const FileEncoding& e, uint64_t& seed);
    void AddSpoiled(const FileEncoding& e, const std::string& damage, Kind kind, size_t n,
                    const std::string& category, uint64_t seed);
    void AddLookalikes(uint64_t& seed);
    void AddJoined(uint64_t& seed);
    void Add(const std::string& category, const std::string& kind, const std::string& locale,
             const std::string& bytes, size_t lines, std::vector<std::string> truth);

    const Sources& sources_;
    std::filesystem::path dir_;
    std::vector<CorpusFile> files_;
};

}  // namespace detect
