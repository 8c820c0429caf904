/*
 * Finds ready in the line and parses the decimal number after it as the port.
 */
#include "testsupport/ListeningPort.h"

std::optional<uint16_t> PortIn(const std::string& line, const std::string& ready) {
    const auto at = line.find(ready);
    if (at == std::string::npos) return std::nullopt;
    return static_cast<uint16_t>(std::stoi(line.substr(at + ready.size())));
}
