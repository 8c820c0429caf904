// The "Region" and "Bin" property groups that the EM and TV camera modules show for their read area
// (unbinned, right and bottom inclusive) and binning.
#pragma once

#include <cstdint>

#include "platform/ui/PropertyGrid.h"

struct ReadAreaRefs {
    int32_t& Left;
    int32_t& Top;
    int32_t& Right;
    int32_t& Bottom;
    int32_t& BinX;
    int32_t& BinY;
};

void AddReadAreaGroups(ui::PropertyGrid& grid, const ReadAreaRefs& area);
// Reads the two groups back, "Region" at group index regionGroup and "Bin" after it.
void ApplyReadAreaGroups(const ui::PropertyGrid& grid, int regionGroup, const ReadAreaRefs& area);
