/*
 * Checks the 2D real FFT wrappers on a small image in packed half-spectrum layout. The plain,
 * locked and prepared-plan paths are each run forward then back and compared with the input. The
 * tests also cover calls that must leave the data alone, and several threads transforming at once
 * while the main thread holds the shared plan lock in turns.
 */
#include "mrc/safefft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// An 8 x 6 image in FFT layout (rows of 10 floats) with a recognisable pattern.
std::vector<float> patternImage(int seed) {
    // Each row holds 8 pixels padded to 10 floats, room for 8 / 2 + 1 = 5 complex values.
    std::vector<float> buf(6 * 10, 0.0f);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) buf[y * 10 + x] = static_cast<float>((x * 3 + y * 5 + seed) % 11) - 5;
    return buf;
}

// The inverse does not normalise, so values come back multiplied by the pixel count; scale divides
// that out before comparing (48 for 8 x 6).
void expectScaledBack(const std::vector<float>& got, const std::vector<float>& original, float scale) {
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(got[y * 10 + x] / scale, original[y * 10 + x], 1e-4) << x << "," << y;
}

// A single 1 at the origin gives every frequency the value 1 + 0i, checked for all 5 complex
// values of each of the 6 rows.
TEST(SafeFFT, ForwardOfADeltaIsFlat) {
    std::vector<float> buf(6 * 10, 0.0f);
    buf[0] = 1.0f;
    fft2d(buf.data(), DIM(8, 6));
    for (int y = 0; y < 6; ++y)
        for (int j = 0; j < 5; ++j) {
            EXPECT_NEAR(buf[y * 10 + 2 * j], 1.0f, 1e-6);
            EXPECT_NEAR(buf[y * 10 + 2 * j + 1], 0.0f, 1e-6);
        }
}

TEST(SafeFFT, ForwardThenInverseGivesTheImageTimesItsSize) {
    const DIM d(8, 6);
    std::vector<float> original = patternImage(1);
    std::vector<float> buf = original;
    fft2d(buf.data(), d);
    ifft2d(buf.data(), d);
    expectScaledBack(buf, original, 48);

    buf = original;
    fft2d_safe(buf.data(), d);
    ifft2d_safe(buf.data(), d);
    expectScaledBack(buf, original, 48);

    buf = original;
    // The fast path binds the buffer and size first; the forward and inverse calls then take no
    // arguments and act on that buffer.
    SetFastFFT(buf.data(), d);
    fft2d_fast();
    ifft2d_fast();
    ReleaseFastFFT();
    expectScaledBack(buf, original, 48);
}

// With no bound plan, an odd width, a zero width or a negative height, every call must leave the
// buffer unchanged.
TEST(SafeFFT, NothingHappensWithoutAPlanOrWithAnUnsupportedSize) {
    std::vector<float> original = patternImage(2);
    std::vector<float> buf = original;
    ReleaseFastFFT();
    fft2d_fast();
    ifft2d_fast();
    fft2d(buf.data(), DIM(7, 6));
    fft2d(buf.data(), DIM(0, 6));
    SetFastFFT(buf.data(), DIM(8, -1));
    fft2d_fast();
    EXPECT_EQ(buf, original);
}

// Four threads transform their own images 20 times each while the main thread takes the plan lock
// 20 times, so planning contends with an outside holder.
TEST(SafeFFT, ThreadsTransformSideBySideUnderTheSharedLock) {
    initFFTWLock();
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &results] {
            std::vector<float> buf = patternImage(t);
            for (int round = 0; round < 20; ++round) {
                fft2d_safe(buf.data(), DIM(8, 6));
                ifft2d_safe(buf.data(), DIM(8, 6));
                // Dividing by 48 after each round keeps the values at their starting size, so 20
                // rounds do not grow them.
                for (float& v : buf) v /= 48;
            }
            results[t] = buf;
        });
    for (int round = 0; round < 20; ++round) FFTWPlanLock hold;
    for (auto& t : threads) t.join();
    freeFFTWLock();
    // A scale of 1, since each round was already normalised.
    for (int t = 0; t < 4; ++t) expectScaledBack(results[t], patternImage(t), 1);
    // The lock outlives freeFFTWLock: later transforms still plan under it.
    std::vector<float> buf = patternImage(0);
    fft2d_safe(buf.data(), DIM(8, 6));
    ifft2d_safe(buf.data(), DIM(8, 6));
    expectScaledBack(buf, patternImage(0), 48);
}

}  // namespace
