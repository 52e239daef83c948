// The entries of the comparison's corpus: Chinese names drawn from
// fortunes-zh, Russian and Western names, phone and ID card numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace detect {

// A fixed generator, so a corpus is the same on every run.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        return v[Below(v.size())];
    }
};

struct Sources {
    std::vector<std::string> poets;      // fortunes-zh's poets' names
    std::vector<std::string> givenPool;  // the poems' Han characters, each as often as it occurs
    std::vector<std::string> rare;       // Han characters GB18030 has and GBK lacks
};

Sources LoadSources(const std::filesystem::path& fortunes);

enum class Language { Chinese, ChineseRare, Traditional, Russian, Western };

std::string ChineseName(Random& r, const Sources& s);
std::string Name(Random& r, const Sources& s, Language lang);
std::string Phone(Random& r);

enum class Kind { Names, Numbers, Mixed };

std::string Entry(Random& r, const Sources& s, Language lang, Kind kind);

}  // namespace detect
