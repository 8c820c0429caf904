#include "tools/mrcconvert.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    // --help prints the usage that a call without arguments prints, and succeeds.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        mrcconvert::run(1, argv, std::cout, std::cerr);
        return 0;
    }
    return mrcconvert::run(argc, argv, std::cout, std::cerr);
}
