/*
 * Edge cases of the real library reached through CallCtfFind: a flat image, inputs left unchanged
 * with a fully written centred spectrum, unusable arguments, non-finite pixels and pure noise, and
 * unloading of the library after a call. A failed fit means all four results are zero and the
 * spectrum is finite (ExpectNoFit). SyntheticCall gives a square synthetic image and leaves every
 * other argument at its default.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "testsupport/CtfFindCall.h"
#include "testsupport/SyntheticImage.h"

namespace {

// Only the image and its size are set, so box, band and defocus range keep the defaults of
// CtfFindArguments.
CtfFindArguments SyntheticCall(int32_t side) {
    SyntheticCtf settings;
    settings.nx = settings.ny = side;
    CtfFindArguments call;
    call.image = MakeSyntheticImage(settings);
    call.nx = call.ny = side;
    return call;
}

void ExpectNoFit(const CtfFindArguments& call) {
    EXPECT_EQ(call.df1, 0.0f);
    EXPECT_EQ(call.df2, 0.0f);
    EXPECT_EQ(call.angast, 0.0f);
    EXPECT_EQ(call.cc, 0.0f);
    for (float value : call.spectrum) ASSERT_TRUE(std::isfinite(value));
}

TEST(CtfFindEdges, FlatImageGivesNoFitAndAZeroSpectrum) {
    CtfFindArguments call;
    call.nx = 600;
    call.ny = 500;
    call.image.assign(600 * 500, 100.0f);
    ASSERT_TRUE(CallCtfFind(CtfFindLibrary(), &call));
    ExpectNoFit(call);
    // A constant image has no spectrum beyond its mean, so every spectrum value must be exactly
    // zero, not merely finite.
    for (float value : call.spectrum) ASSERT_EQ(value, 0.0f);
}

TEST(CtfFindEdges, InputsAreLeftAloneAndTheSpectrumIsWhollyWritten) {
    CtfFindArguments call = SyntheticCall(512);
    // A full copy, so every input field and pixel can be compared after the call.
    const CtfFindArguments before = call;
    ASSERT_TRUE(CallCtfFind(CtfFindLibrary(), &call));
    EXPECT_EQ(std::memcmp(call.image.data(), before.image.data(), before.image.size() * sizeof(float)), 0);
    EXPECT_EQ(call.nx, before.nx);
    EXPECT_EQ(call.ny, before.ny);
    EXPECT_EQ(call.cs, before.cs);
    EXPECT_EQ(call.kiloVolts, before.kiloVolts);
    EXPECT_EQ(call.amplitudeContrast, before.amplitudeContrast);
    EXPECT_EQ(call.magnification, before.magnification);
    EXPECT_EQ(call.detectorPixel, before.detectorPixel);
    EXPECT_EQ(call.box, before.box);
    EXPECT_EQ(call.resolutionLow, before.resolutionLow);
    EXPECT_EQ(call.resolutionHigh, before.resolutionHigh);
    EXPECT_EQ(call.defocusLow, before.defocusLow);
    EXPECT_EQ(call.defocusHigh, before.defocusHigh);
    EXPECT_EQ(call.defocusStep, before.defocusStep);
    EXPECT_EQ(call.flag, before.flag);
    // box is left at its default, so the spectrum must hold 128 * 128 values, each checked finite.
    ASSERT_EQ(call.spectrum.size(), 128u * 128u);
    for (float value : call.spectrum) ASSERT_TRUE(std::isfinite(value));
    // Centred: the spectrum is point-symmetric about (64, 64).
    EXPECT_FLOAT_EQ(call.spectrum[60 * 128 + 70], call.spectrum[68 * 128 + 58]);
    EXPECT_GT(call.cc, 0.3f);
}

struct UnusableCase {
    const char* name;
    void (*change)(CtfFindArguments*);
};

TEST(CtfFindEdges, UnusableArgumentsGiveNoFitWithoutHarm) {
    // Each case spoils one argument of an otherwise good call; the library must still return, with
    // no fit and a finite spectrum.
    const UnusableCase cases[] = {
        {"tile larger than the image", [](CtfFindArguments* a) { a->box = 600; }},
        {"tile of 4", [](CtfFindArguments* a) { a->box = 4; }},
        {"tile of 0", [](CtfFindArguments* a) { a->box = 0; }},
        {"negative tile", [](CtfFindArguments* a) { a->box = -128; }},
        {"negative width", [](CtfFindArguments* a) { a->nx = -512; }},
        {"zero magnification", [](CtfFindArguments* a) { a->magnification = 0.0f; }},
        {"negative pixel", [](CtfFindArguments* a) { a->detectorPixel = -29.48f; }},
        {"step of 0", [](CtfFindArguments* a) { a->defocusStep = 0.0f; }},
        {"step not a number",
         [](CtfFindArguments* a) { a->defocusStep = std::numeric_limits<float>::quiet_NaN(); }},
        {"defocus not a number",
         [](CtfFindArguments* a) { a->defocusHigh = std::numeric_limits<float>::quiet_NaN(); }},
        {"amplitude contrast above 1", [](CtfFindArguments* a) { a->amplitudeContrast = 1.5f; }},
        {"resolution not a number",
         [](CtfFindArguments* a) { a->resolutionHigh = std::numeric_limits<float>::quiet_NaN(); }},
        {"band beyond Nyquist",
         [](CtfFindArguments* a) {
             // Both limits are finer than the image can hold, so the band has no frequencies in
             // it.
             a->resolutionLow = 2.0f;
             a->resolutionHigh = 1.0f;
         }},
    };
    const CtfFindArguments good = SyntheticCall(512);
    for (const UnusableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so changes never add up across cases.
        CtfFindArguments call = good;
        c.change(&call);
        ASSERT_TRUE(CallCtfFind(CtfFindLibrary(), &call));
        ExpectNoFit(call);
    }
}

TEST(CtfFindEdges, NonFinitePixelsAndPureNoiseStayFinite) {
    CtfFindArguments call = SyntheticCall(512);
    // Every 97th pixel becomes NaN and pixel 5 infinite, yet defocus must still come out within 1
    // % of the default 15000.
    for (size_t i = 0; i < call.image.size(); i += 97)
        call.image[i] = std::numeric_limits<float>::quiet_NaN();
    call.image[5] = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(CallCtfFind(CtfFindLibrary(), &call));
    EXPECT_NEAR(call.df1, 15000.0f, 150.0f);
    for (float value : call.spectrum) ASSERT_TRUE(std::isfinite(value));

    SyntheticCtf noise;
    noise.nx = noise.ny = 512;
    // Zero contrast leaves only noise; the fit must stay finite, with correlation below the 0.3
    // that good fits exceed.
    noise.contrast = 0.0;
    CtfFindArguments flat;
    flat.image = MakeSyntheticImage(noise);
    flat.nx = flat.ny = 512;
    ASSERT_TRUE(CallCtfFind(CtfFindLibrary(), &flat));
    EXPECT_TRUE(std::isfinite(flat.df1) && std::isfinite(flat.df2) && std::isfinite(flat.angast));
    EXPECT_LT(flat.cc, 0.3f);
}

// The library goes away after each call, so the next run loads whatever file is there then; FFTW stays, so
// that its planner memory is reused rather than lost with every run.
TEST(CtfFindEdges, TheLibraryIsUnloadedAfterEachCallButFftwStays) {
    CtfFindArguments call = SyntheticCall(256);
    ASSERT_TRUE(CallCtfFind(CtfFindLibrary(), &call));
    // RTLD_NOLOAD returns a handle only if the file is already loaded and never loads it; a handle
    // it returns adds a reference, hence the dlclose.
    void* library = dlopen(CtfFindLibrary().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(library, nullptr);
    if (library != nullptr) dlclose(library);
    // The FFTW single-precision library must still be loaded after the call.
    void* fftw = dlopen("libfftw3f.so.3", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(fftw, nullptr);
    if (fftw != nullptr) dlclose(fftw);
}

}  // namespace
