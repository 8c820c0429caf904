/*
 * Checks through the echo library that CallCtfFind passes every argument through unchanged and
 * returns the library's results. Two calls on a 6 x 4 ramp image, differing only in box, must
 * leave exactly two log lines; the first is parsed field by field. CTFFIND3_ECHO_LOG is set only
 * around the two calls.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/CtfFindCall.h"
#include "testsupport/SyntheticImage.h"

namespace {

TEST(CtfFindEcho, RecordsEveryArgumentOfEachCall) {
    TemporaryFolder folder;
    const std::string log = folder.File("echo.log");
    // The log lives in a fresh temporary folder, so it holds only this test's lines; overwrite 1
    // replaces any value from the environment.
    ASSERT_EQ(setenv("CTFFIND3_ECHO_LOG", log.c_str(), 1), 0);

    CtfFindArguments call;
    call.nx = 6;
    call.ny = 4;
    // Pixels run -3.0, -2.5, ..., 8.5, so first is -3 and last is 0.5 * 23 - 3 = 8.5.
    for (int i = 0; i < 24; ++i) call.image.push_back(0.5f * static_cast<float>(i) - 3.0f);
    call.cs = 2.7f;
    call.kiloVolts = 300.0f;
    call.amplitudeContrast = 0.1f;
    call.magnification = 59000.0f;
    call.detectorPixel = 2.0f * 7.37f;
    call.box = 3;
    call.resolutionLow = 150.0f;
    call.resolutionHigh = 8.0f;
    call.defocusLow = 5000.0f;
    call.defocusHigh = 25000.0f;
    call.defocusStep = 250.0f;
    ASSERT_TRUE(CallCtfFind(EchoLibrary(), &call));
    call.box = 2;
    ASSERT_TRUE(CallCtfFind(EchoLibrary(), &call));
    unsetenv("CTFFIND3_ECHO_LOG");

    std::ifstream file(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // The echo appends one line per call, so two calls give two lines.
    ASSERT_EQ(lines.size(), 2u);
    std::istringstream fields(lines[0]);
    int32_t nx, ny, box, flag;
    float cs, kv, wgh, mag, pixel, resLow, resHigh, dfLow, dfHigh, dfStep, first, last;
    double sum;
    fields >> nx >> ny >> cs >> kv >> wgh >> mag >> pixel >> box >> resLow >> resHigh >> dfLow >> dfHigh >>
        dfStep >> flag >> sum >> first >> last;
    ASSERT_FALSE(fields.fail());
    EXPECT_EQ(nx, 6);
    EXPECT_EQ(ny, 4);
    EXPECT_EQ(cs, 2.7f);
    EXPECT_EQ(kv, 300.0f);
    EXPECT_EQ(wgh, 0.1f);
    EXPECT_EQ(mag, 59000.0f);
    EXPECT_EQ(pixel, 2.0f * 7.37f);
    EXPECT_EQ(box, 3);
    EXPECT_EQ(resLow, 150.0f);
    EXPECT_EQ(resHigh, 8.0f);
    EXPECT_EQ(dfLow, 5000.0f);
    EXPECT_EQ(dfHigh, 25000.0f);
    EXPECT_EQ(dfStep, 250.0f);
    // The test never sets flag, so 1 comes from the argument defaults or from CallCtfFind.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(sum, 66.0);  // 0.5 * (0 + ... + 23) - 24 * 3
    EXPECT_EQ(first, -3.0f);
    EXPECT_EQ(last, 8.5f);
    // In the second call box 2 is logged just before resolutionLow 150.
    EXPECT_NE(lines[1].find(" 2 150 "), std::string::npos);

    EXPECT_EQ(call.df1, 25000.0f);
    EXPECT_EQ(call.df2, 5000.0f);
    EXPECT_EQ(call.angast, 45.0f);
    EXPECT_EQ(call.cc, 0.25f);
    // The results come from the second call, where box 2 gives 2 * 2 cells, numbered 0 to 3.
    EXPECT_EQ(call.spectrum, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
}

}  // namespace
