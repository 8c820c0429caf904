/*
 * Tests DIM comparison, square helpers, component-wise arithmetic and printing on small
 * hand-worked values.
 */
#include "mrc/dim.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(DIM, ComparesAndSquares) {
    EXPECT_TRUE(DIM(3, 5) > DIM(4, 2));
    EXPECT_FALSE(DIM(3, 2) > DIM(3, 2));
    EXPECT_EQ(DIM(6, 4).MinSquareOffset(), DIM(2, 0));
    EXPECT_EQ(DIM(6, 4).MinSquare(), DIM(4, 4));
    EXPECT_TRUE(DIM(5, 5).IsSquare());
    EXPECT_FALSE(DIM(5, 4).IsSquare());
    EXPECT_TRUE(DIM(7, 7) == 7);
    EXPECT_TRUE(DIM(7, 6) != 7);
    EXPECT_EQ(DIM(), DIM(0, 0));
    EXPECT_EQ(DIM(8, 2).width(), 8);
    EXPECT_EQ(DIM(8, 2).height(), 2);
}

TEST(DIM, ArithmeticWorksOnBothComponents) {
    struct Case {
        DIM result, expected;
    } cases[] = {
        {DIM(3, 4) + DIM(1, -2), DIM(4, 2)},    {DIM(3, 4) + 2, DIM(5, 6)},
        {DIM(3, 4) * DIM(2, 3), DIM(6, 12)},    {DIM(3, 4) * -1, DIM(-3, -4)},
        {DIM(7, -7) / 2, DIM(3, -3)},           {DIM(9, 8) / DIM(2, 3), DIM(4, 2)},
        {DIM(9, 8) / DIM(0, 3), DIM(0, 2)},     {DIM(9, 8) / 0, DIM(0, 0)},
        {DIM(INT_MAX, 1) + 1, DIM(INT_MIN, 2)}, {DIM(INT_MIN, 4) / -1, DIM(INT_MIN, -4)},
    };
    // The cases show that a zero divisor gives 0 in that component, and that INT_MAX + 1 and
    // INT_MIN / -1 both end at INT_MIN.
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);
    DIM d(1, 2);
    // Assigning one int sets both components.
    d = 9;
    EXPECT_EQ(d, DIM(9, 9));
}

TEST(DIM, PrintsItsComponents) {
    testing::internal::CaptureStdout();
    DIM(640, 48).print("frame");
    DIM(3, 4).print();
    // The flush makes sure the printed text has left stdout's buffer before the capture is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  DIM(x,y):    640    48  (Name: frame)\n  DIM(x,y):      3     4 \n");
}

}  // namespace
