#pragma once

#include <optional>

#include "platform/ui/Colour.h"

inline constexpr ui::Colour kMarkYellow = ui::Rgb(255, 255, 0);
inline constexpr ui::Colour kMarkRed = ui::Rgb(255, 0, 0);

// The background of the "Diff" cell: yellow above 1000 A of astigmatism, red from 1500 A; none up to
// 1000 A or for a value that is not a number.
std::optional<ui::Colour> DiffMark(float df1, float df2);
// The background of the "CC" cell: none from 0.1 up, yellow below it while above 0, red at 0 or below or
// for a value that is not a number.
std::optional<ui::Colour> CcMark(float cc);
// The topmost scrolled grid row that keeps result row n in view.
int TopRowFor(int n);
