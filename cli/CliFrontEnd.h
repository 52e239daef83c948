// velmora-cli's front end of an extraction run: the arguments stand in for
// the window's path boxes, text box and save dialog; a stream for its
// displays. A library beside a thin main, so that tests run it in-process.
#pragma once

#include <iosfwd>
#include <string>

namespace velmora::cli {

struct Options {
    std::string oldPath;
    std::string newPath;
    std::string extraPath;  // "" for none, "-" for standard input
    std::string output;     // "-" for standard output
    bool quiet = false;
    bool progress = false;  // a progress line once a second on `err`
};

// Runs one extraction, its messages on `err`; gives the exit status: 0, 1 on
// an error, 130 when stopped by SIGINT, whose handler it installs.
int RunExtraction(const Options& options, std::ostream& err);

// The whole command: parses `argv`, then runs; usage errors give 2, help
// and version go to `out`. `errIsTerminal` asks for the progress line.
int CliMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool errIsTerminal = false);

}  // namespace velmora::cli
