#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The port of a printed row "Listening on ...: N" that holds ready (e.g. "Listening on TV port: "), or
// nothing.
std::optional<uint16_t> PortIn(const std::string& line, const std::string& ready);
