#pragma once

#include <cstdint>

#include "mrc/mrcheader.h"

// Sets the fields that describe one float32 section of nx x ny pixels with its statistics: size, nz 1,
// mode 2, unit intervals, right angles, axes 1-2-3 and minimum, maximum and mean. Other fields stay.
void SetFloatImageFields(MRCHeader& header, int32_t nx, int32_t ny, float minimum, float maximum, float mean);
