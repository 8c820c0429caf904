/*
 * Checks ShowsHole, which decides from a 512 x 512 byte frame whether a bright disc of the
 * calibrated radius lies at a given pixel shift from the frame centre. Frame draws synthetic
 * frames from a seeded linear congruential sequence, so every run sees the same pixels. The case
 * table pairs each frame with the expected answer.
 */
#include "talmera4/core/HoleContrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kSide = 512;
constexpr int32_t kRadius = 15;

// Carbon of the level with noise of the spread (a fixed sequence), and a disc of the level inside at (x
// right, y up) from the frame centre.
std::vector<uint8_t> Frame(int32_t carbon, int32_t spread, int32_t x, int32_t y, int32_t radius,
                           int32_t inside) {
    // Row-major, with row 0 at the top.
    std::vector<uint8_t> frame(kSide * kSide);
    uint32_t state = 12345;
    for (int32_t r = 0; r < kSide; ++r) {
        for (int32_t c = 0; c < kSide; ++c) {
            // Each pixel advances the state once, and the upper 16 bits give the noise: spread 20
            // yields one of 41 values, -20 to 20.
            state = state * 1664525u + 1013904223u;
            const int32_t noise =
                spread > 0 ? static_cast<int32_t>(state >> 16) % (2 * spread + 1) - spread : 0;
            // x moves the disc right and y moves it up, so its centre row is kSide/2 - y: y = -9
            // puts it on row 265.
            const int32_t dc = c - (kSide / 2 + x), dr = r - (kSide / 2 - y);
            // Radius 0 still marks the single centre pixel, so the carbon-only cases pass inside
            // equal to carbon and no disc shows.
            const int32_t level = dc * dc + dr * dr <= radius * radius ? inside : carbon;
            frame[static_cast<size_t>(r) * kSide + c] =
                static_cast<uint8_t>(std::clamp(level + noise, 0, 255));
        }
    }
    return frame;
}

TEST(ShowsHole, TellsAHoleOfTheCalibratedSizeFromCarbon) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        PixelShift at;
        bool hole;
    };
    // An offset of 3, 2 from the measured site still counts as a hole. A disc 30 pixels away, a
    // disc of twice the radius, or one darker than the carbon does not.
    const Case cases[] = {
        {"a hole where it was measured", Frame(90, 20, 0, 0, kRadius, 150), {0, 0}, true},
        {"a hole off the centre, where it was measured", Frame(90, 20, 12, -9, kRadius, 150), {12, -9}, true},
        {"a hole of faint contrast", Frame(90, 6, 0, 0, kRadius, 115), {0, 0}, true},
        {"a hole a few pixels from where it was measured", Frame(90, 20, 3, 2, kRadius, 150), {0, 0}, true},
        {"carbon alone", Frame(90, 20, 0, 0, 0, 90), {0, 0}, false},
        {"carbon without noise", Frame(90, 0, 0, 0, 0, 90), {0, 0}, false},
        {"a hole twice the calibrated size", Frame(90, 20, 0, 0, 2 * kRadius, 150), {0, 0}, false},
        {"a dark disc, no hole", Frame(150, 20, 0, 0, kRadius, 90), {0, 0}, false},
        {"the edge of a hole beside the site", Frame(90, 20, 30, 0, kRadius, 150), {0, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ShowsHole(c.frame.data(), c.at, kRadius), c.hole) << c.what;
}

}  // namespace
