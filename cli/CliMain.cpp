#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/CliFrontEnd.h"

namespace velmora::cli {

int CliMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool errIsTerminal) {
    CLI::App app{
        "Writes every entry of NEW (and of the --extra lines) that OLD lacks to OUTPUT:\n"
        "duplicates removed, letter case ignored, in the locale's text order.",
        "velmora-cli"};
    app.failure_message(CLI::FailureMessage::help);
    Options o;
    app.add_option("OLD", o.oldPath, "old number file")->required();
    app.add_option("NEW", o.newPath, "new number file");
    app.add_option("-e,--extra", o.extraPath,
                   "more new entries, one per line ('-': standard input)");
    app.add_option("-o,--output", o.output, "output file ('-': standard output)")->required();
    app.add_flag("-q,--quiet", o.quiet, "print only errors");
    app.set_version_flag("--version", std::string("velmora-cli ") + VELMORA_VERSION);
    try {
        app.parse(argc, argv);
        if (o.oldPath.empty()) throw CLI::ValidationError("OLD", "must not be empty");
        if (o.output.empty()) throw CLI::ValidationError("--output", "must not be empty");
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e, out, err);
        return e.get_exit_code() == 0 ? code : 2;
    }
    o.progress = errIsTerminal;
    return RunExtraction(o, err);
}

}  // namespace velmora::cli
