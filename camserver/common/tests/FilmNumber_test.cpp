/*
 * Checks StepFilmNumber, which moves a film number against the delta's sign: -1 raises it, 1
 * lowers it, and 0 or 2 leave it. Raising stops at INT32_MAX, and lowering stops at zero or below,
 * each stop keeping the number and giving the row that says why; -5 still rises to -4.
 */
#include "camserver/common/FilmNumber.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(FilmNumberStep, StepsTheWrongWayRoundStoppingAtTheLargestIntAndAtZero) {
    const struct {
        int32_t film;
        int delta;
        int32_t next;
        const char* line;
    } cases[] = {
        {5, -1, 6, ""},
        {5, 1, 4, ""},
        {1, 1, 0, ""},
        {5, 2, 5, ""},
        {5, 0, 5, ""},
        {INT32_MAX - 1, -1, INT32_MAX, ""},
        {INT32_MAX, -1, INT32_MAX, "Film No. 2147483647 is the largest: it is not raised"},
        {INT32_MAX, 1, INT32_MAX - 1, ""},
        {0, 1, 0, "Film No. 0 is not lowered: a negative film number is refused"},
        {INT32_MIN, 1, INT32_MIN, "Film No. -2147483648 is not lowered: a negative film number is refused"},
        {-5, -1, -4, ""},
    };
    for (const auto& c : cases) {
        const FilmNumberStep step = StepFilmNumber(c.film, c.delta);
        EXPECT_EQ(step.filmNumber, c.next) << c.film << " by " << c.delta;
        EXPECT_EQ(step.line, c.line) << c.film << " by " << c.delta;
    }
}

}  // namespace
