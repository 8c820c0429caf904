#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The side x side spectrum as 8-bit grey levels scaled from its minimum (0) to its maximum (255); nothing
// when the spectrum is flat or its range is not a number.
std::optional<std::vector<uint8_t>> SpectrumThumbnail(const float* spectrum, int side);
