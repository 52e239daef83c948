// velmora-cli run in the test's own process, in a given folder as a user's
// shell would run it there, with its standard output and error caught.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliFrontEnd.h"

namespace velmora::test {

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

// Runs in the given folder for its lifetime.
class ScopedChdir {
  public:
    explicit ScopedChdir(const std::filesystem::path& to)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~ScopedChdir() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

inline CliResult RunCliIn(const std::filesystem::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), "velmora-cli");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    ScopedChdir here(folder);
    int status = cli::CliMain(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

}  // namespace velmora::test
