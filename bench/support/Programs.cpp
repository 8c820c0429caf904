/*
 * Builds paths inside the build tree and reads the port that a launched program prints once it
 * listens.
 */
#include "Programs.h"

#include <cstdlib>

namespace bench {

std::string BuiltProgram(const std::string& relative) {
    return std::string(T4_BINARY_DIR) + "/" + relative;
}

uint16_t PortIn(const std::string& row, const std::string& ready) {
    const auto at = row.find(ready);
    // PortIn("Ready on 4123", "on ") finds "on " and parses 4123. Text that is not a number there
    // gives 0.
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(row.c_str() + at + ready.size()));
}

}  // namespace bench
