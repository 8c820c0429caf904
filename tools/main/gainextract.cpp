#include <iostream>

#include "tools/gainextract.h"

int main(int argc, char** argv) { return gainextract::run(argc, argv, std::cout, std::cerr); }
