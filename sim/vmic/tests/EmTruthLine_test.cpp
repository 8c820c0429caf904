/*
 * Checks the text line that reports an EM image's true defocus and hole. It gives the defocus to
 * one decimal, then the hole indices and the distance from the hole centre in whole nanometres, or
 * just "no hole".
 */
#include "sim/vmic/EmTruthLine.h"

#include <gtest/gtest.h>

#include <string>

namespace vmic {
namespace {

TEST(EmTruthLineTest, SaysTheDefocusAndTheHoleOrThatThereIsNone) {
    struct Case {
        EmImageTruth truth;
        std::string line;
    };
    const Case cases[] = {
        {{18234.56, true, 3, -2, 41.6e-9}, "em image: defocus 18234.6 A, hole 3 -2, 42 nm off its centre"},
        {{-500.0, true, 0, 0, 0.0}, "em image: defocus -500.0 A, hole 0 0, 0 nm off its centre"},
        {{12000.0, false, 7, 7, 1e-6}, "em image: defocus 12000.0 A, no hole"},
    };
    for (const Case& c : cases) EXPECT_EQ(EmTruthLine(c.truth), c.line);
}

}  // namespace
}  // namespace vmic
