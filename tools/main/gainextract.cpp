/*
 * Runs gainextract on the process's arguments; its status is the exit code.
 */
#include "tools/gainextract.h"

#include <iostream>

int main(int argc, char** argv) {
    return gainextract::run(argc, argv, std::cout, std::cerr);
}
