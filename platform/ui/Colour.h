#pragma once

#include <cstdint>

namespace ui {

// A colour as the system writes it: 0x00BBGGRR (a Windows COLORREF).
using Colour = uint32_t;

constexpr Colour Rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<Colour>(red) | static_cast<Colour>(green) << 8 | static_cast<Colour>(blue) << 16;
}
constexpr uint8_t RedOf(Colour c) {
    return static_cast<uint8_t>(c);
}
constexpr uint8_t GreenOf(Colour c) {
    return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t BlueOf(Colour c) {
    return static_cast<uint8_t>(c >> 16);
}

}  // namespace ui
