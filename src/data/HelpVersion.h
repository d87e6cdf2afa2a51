#pragma once
#include "Version.h"

#include <cstring>
#include <iostream>

namespace tarvelo {

// --help and --version, answered before anything else starts (no display or database is needed
// for them): true when one of them was printed and the program is to end with 0.
inline bool printedHelpOrVersion(int argc, char** argv, const char* help, const char* program) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << help;
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << program << " " TARVELO_VERSION "\n";
            return true;
        }
    }
    return false;
}

} // namespace tarvelo
