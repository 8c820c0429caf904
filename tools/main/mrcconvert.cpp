#include <iostream>

#include "tools/mrcconvert.h"

int main(int argc, char** argv) { return mrcconvert::run(argc, argv, std::cout, std::cerr); }
