// A continuous shot over six holes of the virtual grid with the real acquisition modules: one saved MRC
// file per hole, taken where the true lattice puts the holes, each flat-fielded with references of the
// grid's empty area and followed by the centre height, which brings the specimen to the eucentric height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "mrc/mrc.h"
#include "support/TrueGeometry.h"
#include "support/VirtualRig.h"
#include "talmera4/core/FCenterZ.h"
#include "talmera4/core/FContShot.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FFlatField.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FSaveImage.h"
#include "talmera4/core/FShowImage.h"

namespace {

TEST(ContShotRoad, SixHolesLeaveSixFiles) {
    VirtualRig rig;
    CFEMCam em(rig.context);
    CFFlatField flatField(rig.context);
    CFShowImage show(rig.context);
    CFSaveImage save(rig.context);
    CFLinkStage link(rig.context);
    CFFindHole holes(rig.context);
    CFCenterZ centerZ(rig.context);
    CFContShot shot(rig.context);
    for (CFunction* module :
         std::initializer_list<CFunction*>{&em, &flatField, &show, &save, &link, &holes, &centerZ, &shot}) {
        module->Init();
    }
    // 2048 x 2048 images of 2 A pixels.
    em.RegionRight = em.RegionBottom = 4095;
    em.BinX = em.BinY = 2;
    // The simulated dark level is a fixed pattern without noise of its own: one dark exposure suffices.
    flatField.NDark = 1;
    ASSERT_TRUE(rig.CalibrateFlatFieldOverEmptyArea(flatField));
    const auto folder = rig.home.Path() / "images";
    std::filesystem::create_directories(folder);
    std::strcpy(save.Folder, folder.c_str());
    save.Enable = 0;

    const StageMatrix truth = TrueStageMatrix(rig);
    link.R11 = static_cast<float>(truth.r11);
    link.R12 = static_cast<float>(truth.r12);
    link.R21 = static_cast<float>(truth.r21);
    link.R22 = static_cast<float>(truth.r22);
    rig.BuildHoleMesh(holes, 3, 2);
    shot.SleepMs = 0;
    shot.CenterZ = 1;
    // 1.5 um of defocus with the specimen 0.5 um above the eucentric height: 10000 A at the first hole.
    auto& microscope = rig.instrument.microscope();
    const double zEucentric = microscope.snapshot().stageZ - microscope.zFromEucentric();
    rig.SetMicroscope(TEM_SET_DEFOCUS, -1.5e-6);
    rig.SetMicroscope(TEM_SET_STAGE_Z, zEucentric + 0.5e-6);
    const double trueAtFirst = microscope.trueDefocusAngstrom();
    const double x0 = microscope.actualStageX();
    const double y0 = microscope.actualStageY();

    ASSERT_TRUE(shot.Start());
    ASSERT_TRUE(shot.DoneEvent.Wait(300000));

    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.insert(entry.path().filename().string());
        MRC mrc;
        ASSERT_EQ(mrc.open(entry.path().c_str(), "rb"), 1) << entry.path();
        EXPECT_EQ(mrc.getNx(), 2048);
        EXPECT_EQ(mrc.getNy(), 2048);
        mrc.close();
    }
    std::printf("continuous shot over 6 holes: %zu files\n", files.size());
    EXPECT_EQ(files, (std::set<std::string>{"image_0001.mrc", "image_0002.mrc", "image_0003.mrc",
                                            "image_0004.mrc", "image_0005.mrc", "image_0006.mrc"}));
    // The last hole (0, 1) is one lattice step along Y from the first.
    const double pitchNm = rig.instrument.microscope().config().holePitch * 1e9;
    EXPECT_NEAR(std::hypot(rig.instrument.microscope().actualStageX() - x0,
                           rig.instrument.microscope().actualStageY() - y0) *
                    1e9,
                pitchNm, 0.05 * pitchNm);
    for (const auto& row : rig.log.Rows()) EXPECT_NE(row.channel, "Error") << row.text;

    // The true defocus of each exposure: the first one's, then after each Z move of the centre height.
    std::vector<double> trueDefocus{trueAtFirst};
    for (const TemMessage& move : microscope.requests().temRequests(TEM_SET_STAGE_Z)) {
        trueDefocus.push_back(1.5e-6 * 1e10 - (move.value1 - zEucentric) * 1e10);
    }
    const std::regex measured(R"(Defocus of the acquired image is (\d+)A, CC is .*)");
    std::vector<double> measurements;
    for (const auto& row : rig.log.Rows()) {
        std::smatch match;
        if (std::regex_match(row.text, match, measured)) measurements.push_back(std::stod(match[1].str()));
    }
    ASSERT_EQ(measurements.size(), 6u);
    ASSERT_EQ(trueDefocus.size(), 7u);  // one move per hole
    for (size_t hole = 0; hole < measurements.size(); ++hole) {
        std::printf("hole %zu: true defocus %.0f A, measured %.0f A (error %+.0f A)\n", hole + 1,
                    trueDefocus[hole], measurements[hole], measurements[hole] - trueDefocus[hole]);
    }
    const double drift = microscope.zFromEucentric();
    std::printf("Z after six holes: %+.3f um from the eucentric height (0.5 um before the first)\n",
                drift * 1e6);
    for (size_t hole = 0; hole < measurements.size(); ++hole) {
        EXPECT_NEAR(measurements[hole], trueDefocus[hole], 0.03 * trueDefocus[hole]) << "hole " << hole + 1;
    }
    EXPECT_NEAR(drift, 0.0, 0.05e-6);
}

}  // namespace
