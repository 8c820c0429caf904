#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Path of a program of the build tree, e.g. BuiltProgram("sim/dmhost/dmhost").
std::string BuiltProgram(const std::string& relative);

// N from a row "... <ready>N" that a program prints once it listens, or 0 for another row.
uint16_t PortIn(const std::string& row, const std::string& ready);

}  // namespace bench
