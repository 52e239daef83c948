// velmora-cli: writes every entry of the new number data that the old data
// lacks, duplicates removed, letter case ignored, in the locale's text order.
#include <unistd.h>

#include <iostream>

#include "cli/CliFrontEnd.h"

int main(int argc, char** argv) {
    return velmora::cli::CliMain(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
