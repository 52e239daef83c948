// Seeded generator of an old and a new number file for the benchmark:
// 11-digit mobile numbers beginning 13 to 19, the new file as long as the old,
// about 70% of its distinct entries also in the old one, about 5% repeated
// lines, in random order.
//
//   velmora-gen [--lines N] [--seed S] [--ends crlf|lf|cr] [--mixed] OLD NEW
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Distinct numbers from a bijective scramble of a counter, so no set is needed.
uint64_t Number(uint64_t i, uint64_t seed) {
    constexpr uint64_t kSpace = 7000000000ULL;  // 13000000000 .. 19999999999
    uint64_t x = (i * 2654435761ULL + seed * 40503ULL) % kSpace;
    x = (x * 1103515245ULL + 12345ULL) % kSpace;  // both multipliers coprime to kSpace
    return 13000000000ULL + x;
}

std::string Decorate(uint64_t n, uint64_t i) {
    std::string s = std::to_string(n);
    switch (i % 4) {
        case 0:
            return s + " A";
        case 1:
            return "tel" + s;
        case 2:
            return s + "号";
        default:
            return s.substr(0, 3) + "-" + s.substr(3);
    }
}

void Write(const char* path, const std::vector<std::string>& lines, const std::string& end) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    std::vector<char> buf(1 << 20);
    std::setvbuf(f, buf.data(), _IOFBF, buf.size());
    for (const auto& l : lines) {
        std::fwrite(l.data(), 1, l.size(), f);
        std::fwrite(end.data(), 1, end.size(), f);
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Generates an old and a new number file"};
    uint64_t lines = 1000000, seed = 1;
    std::string ends = "crlf", oldPath, newPath;
    bool mixed = false;
    app.add_option("--lines", lines);
    app.add_option("--seed", seed);
    app.add_option("--ends", ends)->check(CLI::IsMember({"crlf", "lf", "cr"}));
    app.add_flag("--mixed", mixed, "one line in ten with letters, blanks or Chinese");
    app.add_option("OLD", oldPath)->required();
    app.add_option("NEW", newPath)->required();
    CLI11_PARSE(app, argc, argv);
    std::string end = ends == "crlf" ? "\r\n" : ends == "lf" ? "\n" : "\r";

    std::mt19937_64 rng(seed);
    uint64_t distinctNew = lines * 95 / 100;
    uint64_t shared = distinctNew * 70 / 100;
    auto text = [&](uint64_t id) {
        uint64_t n = Number(id, seed);
        return mixed && id % 10 == 3 ? Decorate(n, id / 10) : std::to_string(n);
    };
    std::vector<std::string> old, fresh;
    old.reserve(lines);
    fresh.reserve(lines);
    // Ids [0, shared) are in both; [shared, distinctNew) only new; the old
    // file's others come after.
    for (uint64_t i = 0; i < shared; ++i) old.push_back(text(i));
    for (uint64_t i = distinctNew; old.size() < lines * 95 / 100; ++i) old.push_back(text(i));
    for (uint64_t i = 0; i < distinctNew; ++i) fresh.push_back(text(i));
    std::uniform_int_distribution<size_t> pickOld(0, old.size() - 1), pickNew(0, fresh.size() - 1);
    while (old.size() < lines) old.push_back(old[pickOld(rng)]);
    while (fresh.size() < lines) fresh.push_back(fresh[pickNew(rng)]);
    std::shuffle(old.begin(), old.end(), rng);
    std::shuffle(fresh.begin(), fresh.end(), rng);
    Write(oldPath.c_str(), old, end);
    Write(newPath.c_str(), fresh, end);
    return 0;
}
