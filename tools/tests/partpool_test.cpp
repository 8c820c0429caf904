/*
 * Tests PartPool from two sides. run(parts, fn) must call fn exactly once for each index below
 * parts and return only after all calls have finished, with zero, one or three helpers.
 * helpersFor(busy, most) must give a count between zero and most that, with busy and the calling
 * thread, fits the hardware threads.
 */
#include "tools/partpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(PartPool, EveryPartRunsOnceAndHasReturnedWhenTheJobDoes) {
    for (int helpers : {0, 1, 3}) {
        SCOPED_TRACE(helpers);
        PartPool pool(helpers);
        for (int job = 0; job < 300; ++job) {
            // Every third job has no parts, and the others take job % 41 parts, so counts from 0
            // to 40 occur; job 50 gives 9.
            const int parts = job % 3 == 0 ? 0 : job % 41;
            std::vector<std::atomic<int>> calls(parts);
            std::vector<double> sums(parts, 0.0);
            pool.run(parts, [&](int i) {
                // Some work, so that the helpers and the caller overlap.
                double sum = 0;
                for (int k = 0; k < 2000; ++k) sum += k * (i + 1);
                sums[i] = sum;
                ++calls[i];
            });
            for (int i = 0; i < parts; ++i) {
                ASSERT_EQ(calls[i], 1) << "job " << job << ", part " << i;
                // The sum of 0 to 1999 is 1999000, and every term is a whole number, so the double
                // total is exact.
                ASSERT_EQ(sums[i], 1999000.0 * (i + 1));
            }
        }
    }
}

TEST(PartPool, HelpersAreBoundedByTheCoresLeftAndByTheMost) {
    EXPECT_EQ(PartPool::helpersFor(1 << 20, 3), 0);
    EXPECT_EQ(PartPool::helpersFor(0, 0), 0);
    for (int busy : {0, 1, 2})
        for (int most : {1, 2, 8}) {
            int helpers = PartPool::helpersFor(busy, most);
            EXPECT_GE(helpers, 0);
            EXPECT_LE(helpers, most);
            // Taking the max with busy + 1 keeps the bound at busy + 1 when hardware_concurrency
            // reports 0, which forces zero helpers.
            EXPECT_LE(helpers + busy + 1, std::max<int>(std::thread::hardware_concurrency(), busy + 1));
        }
}

}  // namespace
