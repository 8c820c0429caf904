/*
 * Chooses the Diff and CC cell marks and the scrolled top row; a NaN fails every comparison,
 * giving no Diff mark but a red CC mark.
 */
#include "ctfserver/ResultMarks.h"

#include <cmath>

std::optional<ui::Colour> DiffMark(float df1, float df2) {
    const float diff = std::fabs(df1 - df2);
    if (!(diff > 1000.0f)) return std::nullopt;
    return diff < 1500.0f ? kMarkYellow : kMarkRed;
}

std::optional<ui::Colour> CcMark(float cc) {
    if (cc >= 0.1f) return std::nullopt;
    return cc > 0.0f ? kMarkYellow : kMarkRed;
}

int TopRowFor(int n) {
    return n >= 12 ? n - 11 : 1;
}
