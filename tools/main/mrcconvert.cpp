#include "tools/mrcconvert.h"

#include <iostream>

int main(int argc, char** argv) {
    return mrcconvert::run(argc, argv, std::cout, std::cerr);
}
