// The real CTF library through Orvane: synthetic images of known defocus and astigmatism, binned by the
// run, fitted by the library beside the program, read back from the printed row.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "testsupport/ChildProcess.h"
#include "testsupport/OrvaneTest.h"

namespace {

// One synthetic image: the two defoci and astigmatism angle to recover, the image size, the box
// size passed to the run, and the MRC mode the image is written in.
struct FitCase {
    const char* name;
    double df1, df2, angle;
    int32_t nx, ny, box, mode;
};

// Distance between two axis angles modulo 180, folded into 0..90. For example, -45 and 130 differ
// by 175, fmod gives 175, and min(175, 5) is 5.
double AngleDifference(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 180.0);
    return std::min(d, 180.0 - d);
}

class OrvaneFit : public testing::TestWithParam<FitCase> {};

TEST_P(OrvaneFit, RowShowsTheDefocusAndAstigmatismOfTheImage) {
    const FitCase& c = GetParam();
    // Binning 2 of 14.74 um at 100000 x gives the library 2.948 A pixels; the image has half of that.
    SyntheticCtf settings;
    settings.nx = c.nx;
    settings.ny = c.ny;
    settings.pixelSize = 1.474;
    settings.df1 = c.df1;
    settings.df2 = c.df2;
    settings.angleDegrees = c.angle;
    settings.dose = 5.0;
    // The seed comes from df1 plus box, so each case gets its own noise.
    settings.seed = static_cast<uint32_t>(c.df1 + c.box);
    TemporaryFolder folder;
    const std::string path = folder.File("fit.mrc");
    ASSERT_TRUE(WriteMrc(path, c.nx, c.ny, c.mode, MakeSyntheticImage(settings), 1.474f));
    // A headless run in the test folder, driven by scripted UI steps that set controls by id,
    // press GO and close. The fitted row is printed on standard output.
    auto run = RunCommand(BuiltOrvane() + " --headless --home " + folder.File("") +
                          " --ui 'set 1005 2' --ui 'set 1008 14.74' --ui 'set 1009 " + std::to_string(c.box) +
                          "' --ui 'set 1001 " + path + "' --ui 'press GO' --ui close");
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    const size_t at = run.output.find("Row: 1 fit.mrc");
    ASSERT_NE(at, std::string::npos) << run.output;
    // The parse starts after the row's number and file name: Df1, Df2, their difference, the
    // angle, CC and drift, in that order.
    std::istringstream row(run.output.substr(at + std::strlen("Row: 1 fit.mrc")));
    double df1, df2, diff, angle, cc, drift;
    row >> df1 >> df2 >> diff >> angle >> cc >> drift;
    ASSERT_FALSE(row.fail()) << run.output;
    std::printf("%s box %d: Df1 %.0f (%+.0f)  Df2 %.0f (%+.0f)  angle %.1f  CC %.4f\n", c.name, c.box, df1,
                df1 - c.df1, df2, df2 - c.df2, angle, cc);
    // The tolerance is the larger of 1% and 500. For every case here 500 wins; at 20000, 1% is
    // only 200.
    EXPECT_NEAR(df1, c.df1, std::max(0.01 * c.df1, 500.0));
    EXPECT_NEAR(df2, c.df2, std::max(0.01 * c.df2, 500.0));
    // An isotropic image has no astigmatism axis, so its angle is not checked.
    if (c.df1 != c.df2) {
        EXPECT_LE(AngleDifference(angle, c.angle), 5.0);
    }
    EXPECT_GT(cc, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Synthetic, OrvaneFit,
                         testing::Values(FitCase{"isotropic", 15000, 15000, 0, 2048, 2048, 128, 2},
                                         FitCase{"astigmatic", 20000, 18000, 30, 2048, 2048, 256, 1},
                                         FitCase{"negative angle", 12000, 11000, -45, 2048, 2048, 128, 2},
                                         FitCase{"not square", 20000, 18000, 30, 2048, 1536, 128, 1}));

// Constant pixels give the fit nothing to find. The test only asks for an exit status of 0 and a
// printed row.
TEST(OrvaneFitFlat, AFlatImageGivesARowWithoutThumbnailAndNoCrash) {
    TemporaryFolder folder;
    const std::string path = folder.File("flat.mrc");
    ASSERT_TRUE(WriteMrc(path, 512, 512, 2, std::vector<float>(512 * 512, 3.0f), 1.0f));
    auto run = RunCommand(BuiltOrvane() + " --headless --home " + folder.File("") + " --ui 'set 1001 " +
                          path + "' --ui 'press GO' --ui close");
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_NE(run.output.find("Row: 1 flat.mrc"), std::string::npos) << run.output;
}

}  // namespace
