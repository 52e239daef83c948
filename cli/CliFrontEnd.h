// velmora-cli's front end of an extraction run: the arguments stand in for
// the window's path boxes, text box and save dialog; stderr for its displays.
#pragma once

#include <string>

namespace velmora::cli {

struct Options {
    std::string oldPath;
    std::string newPath;
    std::string extraPath;  // "" for none, "-" for standard input
    std::string output;     // "-" for standard output
    bool quiet = false;
};

// Runs one extraction; gives the exit status: 0, 1 on an error, 130 when
// stopped by SIGINT.
int RunExtraction(const Options& options);

}  // namespace velmora::cli
