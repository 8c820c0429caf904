// The flat-field calibration with the EM camera module, a scripted camera and the virtual TEM server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "mrc/mrc.h"
#include "support/VirtualRig.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFlatField.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/InstrumentFakes.h"
#include "testsupport/talmera4/GatedTvModule.h"

namespace {

constexpr int kSide = 512;
constexpr size_t kPixels = size_t{kSide} * kSide;
constexpr size_t kDeadPixel = 5;  // bright exposures equal the dark average here

using instrument_fakes::ScriptedEmCamera;

// Dark exposure i: 10 + 2i + (k mod 4); bright exposure j: 100 + 10j + 3 (k mod 4), except the dead pixel.
std::vector<std::vector<float>> Exposures(int dark, int bright, size_t pixels = kPixels) {
    // Dark exposures come first, then bright ones, in the order the scripted camera serves them;
    // e.g. dark i=1 at k=6 is 10+2+2=14 and bright j=2 at k=6 is 100+20+6=126.
    std::vector<std::vector<float>> images;
    for (int i = 0; i < dark; ++i) {
        images.emplace_back(pixels);
        for (size_t k = 0; k < pixels; ++k) images.back()[k] = 10.0f + 2 * i + k % 4;
    }
    for (int j = 0; j < bright; ++j) {
        images.emplace_back(pixels);
        for (size_t k = 0; k < pixels; ++k) images.back()[k] = 100.0f + 10 * j + 3 * (k % 4);
        // With two dark exposures, pixel 5 is 11 and 13 in the dark, so every bright exposure
        // gives it 12 and its difference is 0.
        images.back()[kDeadPixel] = 10.0f + (dark - 1) + kDeadPixel % 4;  // the dark average of that pixel
    }
    return images;
}

class CalibrationTest : public ::testing::Test {
protected:
    // The EM region 0..511 makes each exposure 512 x 512; both windows are filled with 1 so the
    // tests can see a reference was drawn over them.
    CalibrationTest() : em(rig.context), module(rig.context) {
        em.Init();
        em.RegionRight = em.RegionBottom = kSide - 1;
        module.Init();
        module.NDark = 2;
        module.NBright = 3;
        std::strcpy(module.Label, "calibrated");
        rig.camera.EmPort = camera.port();
        rig.context.ImageWindow.Fill(1);
        rig.context.SpectrumWindow.Fill(1);
    }
    // Waits up to 120 s for the calibration thread to signal its end.
    void Calibrate() {
        ASSERT_TRUE(module.StartCalibration());
        ASSERT_TRUE(module.DoneEvent.Wait(120000));
    }
    // Flags of every beam-blank request in order: 1 blanks and 0 opens the beam.
    std::vector<int> BlankFlags() {
        std::vector<int> flags;
        for (const auto& m : rig.instrument.microscope().requests().temRequests(TEM_BLANK_BEAM))
            flags.push_back(m.flag);
        return flags;
    }
    // Calibration rows, without the EM camera module's.
    std::vector<std::string> CalibrationRows() {
        std::vector<std::string> rows;
        for (const auto& row : rig.log.Rows())
            if (row.text.rfind("Acquire (", 0) != 0) rows.push_back(row.channel + ": " + row.text);
        return rows;
    }
    // Writes 2 x 2 float references of 3.0 and loads both, so each test starts from known old
    // references.
    void LoadOldReferences() {
        const auto folder = rig.home.Path() / "FlatField";
        std::filesystem::create_directories(folder);
        std::vector<float> old(4, 3.0f);
        for (const char* name : {"DarkRef.mrc", "GainRef.mrc"}) {
            MRC file;
            ASSERT_NE(file.open((folder / name).c_str(), "wb"), 0);
            ASSERT_GT(file.createMRC(old.data(), 2, 2), 0);
            file.close();
        }
        ASSERT_TRUE(module.LoadGainReference());
        ASSERT_TRUE(module.LoadDarkReference());
    }
    void ExpectOldReferences() {
        EXPECT_EQ(module.GainRef, std::vector<float>(4, 3.0f));
        EXPECT_EQ(module.DarkRef, std::vector<float>(4, 3.0f));
        EXPECT_EQ(module.DarkNx, 2);
        // A 2 x 2 float file is a 1024-byte header plus 16 bytes of pixels.
        EXPECT_EQ(std::filesystem::file_size(rig.home.Path() / "FlatField" / "DarkRef.mrc"), 1024u + 16u);
    }

    VirtualRig rig;
    ScriptedEmCamera camera{Exposures(2, 3)};
    CFEMCam em;
    CFFlatField module;
};

TEST_F(CalibrationTest, TwoDarkAndThreeBrightExposuresGiveTheReferencesTheirFilesAndPictures) {
    // Cleared so that BlankFlags sees only this calibration's requests.
    rig.instrument.microscope().requests().clear();
    Calibrate();
    EXPECT_EQ(camera.served(), 5);
    EXPECT_EQ(module.IsRunning, 0);

    // Blanked for the dark exposures, open only during each bright one, open at the end.
    std::vector<int32_t> sequence;
    for (int32_t command : rig.TemCommandsReceived())
        if (command == TEM_BLANK_BEAM || command == TEM_GET_HT) sequence.push_back(command);
    const int32_t B = TEM_BLANK_BEAM, E = TEM_GET_HT;  // E: the first request of each exposure's labels
    // Traced: blank, two dark exposures, open, bright exposure, then for each later bright
    // exposure blank and open again before it, and a final blank then open; eight blank requests
    // in all.
    EXPECT_EQ(sequence, (std::vector<int32_t>{B, E, E, B, E, B, B, E, B, B, E, B, B}));
    EXPECT_EQ(BlankFlags(), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}));

    ASSERT_EQ(module.DarkRef.size(), kPixels);
    ASSERT_EQ(module.GainRef.size(), kPixels);
    EXPECT_EQ(module.DarkNx, kSide);
    EXPECT_EQ(module.GainNy, kSide);
    double diffSum = 0.0;
    // Per pixel the bright mean is 110 + 3m and the dark mean 11 + m, with m = k mod 4, so the
    // difference is 99 + 2m; the dead pixel's is 0.
    for (size_t k = 0; k < kPixels; ++k) diffSum += k == kDeadPixel ? 0.0 : 99.0 + 2 * (k % 4);
    const double diffMean = diffSum / kPixels;
    double gainSum = 0.0;
    for (size_t k = 0; k < kPixels; ++k) {
        ASSERT_EQ(module.DarkRef[k], 11.0f + k % 4) << k;
        // The gain is the mean difference over the pixel's own difference; the dead pixel's gain
        // is 0.
        const float expected = k == kDeadPixel ? 0.0f : static_cast<float>(diffMean / (99.0 + 2 * (k % 4)));
        ASSERT_FLOAT_EQ(module.GainRef[k], expected) << k;
        gainSum += expected;
    }
    EXPECT_EQ(module.GainRef[kDeadPixel], 0.0f);

    const std::string dark = (rig.home.Path() / "FlatField" / "DarkRef.mrc").string();
    const std::string gain = (rig.home.Path() / "FlatField" / "GainRef.mrc").string();
    char line[3][128];
    // The dark mean 12.5 is the mean of 11..14; the bright minimum 0 is the dead pixel and its
    // maximum 105 is 99 + 6.
    std::snprintf(line[0], 128, "Result: 1) Dark   Mean,Min,Max : %7.2lf %7.2f %7.2f", 12.5, 11.0, 14.0);
    std::snprintf(line[1], 128, "Result: 2) Bright Mean,Min,Max : %7.2lf %7.2f %7.2f", diffMean, 0.0, 105.0);
    std::snprintf(line[2], 128, "Result: 3) Gain   Mean,Min,Max : %7.4lf %7.4f %7.4f", gainSum / kPixels,
                  diffMean / 105.0, diffMean / 99.0);
    EXPECT_EQ(CalibrationRows(),
              (std::vector<std::string>{"Result: Start to calibrate Dark and Gain.", "Result: Dark Image",
                                        "Result: # 0:", "Result: # 1:", "Result: Bright Image", "Result: # 0",
                                        "Result: # 1", "Result: # 2", "Result: Calculating Dark and Gain",
                                        line[0], line[1], line[2], "Result: Save Dark and Gain to MRC file",
                                        "Result: Dark: " + dark, "Result: Gain: " + gain,
                                        "Result: Done. Current Dark and Gain Reference are updated."}));

    EXPECT_EQ(std::string(module.DarkPath), dark);
    EXPECT_EQ(std::string(module.GainPath), gain);
    // Each reference file is read back: mode 2 is 32-bit float, so 4 bytes per pixel; nlabl stays
    // 0 while label[0] holds the module's Label.
    for (const auto& [path, reference] :
         {std::pair{dark, &module.DarkRef}, std::pair{gain, &module.GainRef}}) {
        MRC file;
        ASSERT_EQ(file.open(path.c_str(), "rb"), 1) << path;
        MRCHeader header;
        file.getHeader(&header);
        EXPECT_EQ(header.nx, kSide);
        EXPECT_EQ(header.ny, kSide);
        EXPECT_EQ(header.mode, 2);
        EXPECT_EQ(header.nlabl, 0);
        EXPECT_STREQ(header.label[0], "calibrated");
        std::vector<float> pixels(kPixels);
        EXPECT_EQ(file.read2DIm(pixels.data()), static_cast<int>(kPixels * 4));
        EXPECT_EQ(pixels, *reference) << path;
        EXPECT_EQ(std::filesystem::file_size(path), 1024 + kPixels * 4);
        file.close();
    }
    // Each picture window shows its reference.
    EXPECT_NE(rig.context.ImageWindow.GetDataPixel(0, 3), 1);
    EXPECT_NE(rig.context.SpectrumWindow.GetDataPixel(0, 3), 1);
    // No temporary ".new" file is left beside the dark reference.
    EXPECT_FALSE(std::filesystem::exists(dark + ".new"));
}

TEST_F(CalibrationTest, ReferencesSmallerThanTheWindowAreShownUpsampled) {
    constexpr int side = 256;
    // A second scripted camera serving 256 x 256 exposures takes the place of the fixture's.
    ScriptedEmCamera small{Exposures(2, 3, size_t{side} * side)};
    rig.camera.EmPort = small.port();
    em.RegionRight = em.RegionBottom = side - 1;
    Calibrate();
    EXPECT_EQ(small.served(), 5);
    ASSERT_EQ(module.DarkNx, side);
    ASSERT_EQ(module.GainNx, side);
    // The dark reference 11 + (column mod 4) in 2 x 2 boxes starting at column trunc(c / 2 + 0.5), the
    // last ones clamped to start at 254: box means 11.5, 12.5 and 13.5 on the range 10..14 of the
    // histogram show 95, 159 and 223.
    const uint8_t first[] = {95, 159, 159, 223, 223, 159, 159, 95};
    const uint8_t last[] = {95, 159, 159, 223, 223, 223, 223, 223};
    // The same columns are checked on the top, a middle and the bottom row of the window.
    for (int row : {0, 300, 511}) {
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(rig.context.ImageWindow.GetDataPixel(row, c), first[c]) << row << "," << c;
            EXPECT_EQ(rig.context.ImageWindow.GetDataPixel(row, 504 + c), last[c]) << row << "," << 504 + c;
        }
    }
    // The spectrum window is checked at two opposite corners, so its picture covers the whole
    // window.
    EXPECT_NE(rig.context.SpectrumWindow.GetDataPixel(0, 3), 1);
    EXPECT_NE(rig.context.SpectrumWindow.GetDataPixel(511, 511), 1);
}

TEST_F(CalibrationTest, CountsBelowOneAreRefusedBeforeTheBeamIsTouched) {
    LoadOldReferences();
    // Zero dark exposures, and a negative bright count.
    for (auto [nDark, nBright] : {std::pair{0, 3}, std::pair{2, -1}}) {
        module.NDark = nDark;
        module.NBright = nBright;
        Calibrate();
        EXPECT_EQ(rig.log.Rows().back().channel, "Error");
    }
    // Not one TEM request and no exposure: the counts are checked before anything else.
    EXPECT_TRUE(rig.TemCommandsReceived().empty());
    EXPECT_EQ(camera.served(), 0);
    ExpectOldReferences();
}

TEST_F(CalibrationTest, ACameraModuleThatWillNotStartEndsTheCalibrationWithTheBeamOpen) {
    LoadOldReferences();
    GatedTvModule tv(rig.context);
    // With this module started first, the EM camera module does not start; its gate is released
    // only after the calibration.
    ASSERT_TRUE(tv.Start());
    Calibrate();
    tv.Gate.Set();
    // One blank and one open: the beam is opened again even though no exposure was taken.
    EXPECT_EQ(BlankFlags(), (std::vector<int>{1, 0}));
    EXPECT_EQ(camera.served(), 0);
    bool reported = false;
    for (const auto& row : rig.log.Rows())
        reported |= row.channel == "Error" && row.text.rfind("EM Camera can't be started.", 0) == 0;
    EXPECT_TRUE(reported);
    ExpectOldReferences();
    EXPECT_EQ(em.IsRunning, 0);
}

// Passes rows on to the rig's log and calls a hook, on the logging thread, for each Result row.
class HookedLog final : public ILog {
public:
    HookedLog(ILog& inner, std::function<void(const std::string&)> hook)
        : inner_(inner), hook_(std::move(hook)) {}
    // The hook runs before the row reaches the rig's log, so whatever it changes is already in
    // place when the calibration goes on.
    void LogResult(const char* text) override {
        hook_(text);
        inner_.LogResult(text);
    }
    void LogSettingChange(const char* text) override { inner_.LogSettingChange(text); }
    void LogError(const char* text) override { inner_.LogError(text); }

private:
    ILog& inner_;
    std::function<void(const std::string&)> hook_;
};

TEST_F(CalibrationTest, AnExposureOfAnotherSizeEndsTheCalibrationWithTheBeamOpen) {
    LoadOldReferences();
    struct Case {
        const char* before;  // the row the calibration thread logs just before the exposure's start
        int served;
    };
    for (const Case c : {Case{"# 1:", 2}, Case{"# 0", 3}}) {  // the second dark, the first bright exposure
        // The width is reset for each case because the hook halved it in the one before.
        em.RegionRight = kSide - 1;
        HookedLog log(rig.log, [&](const std::string& text) {
            // From the chosen exposure on, the region is 256 columns wide, which gives the 256 x
            // 512 in the error row.
            if (text == c.before) em.RegionRight = kSide / 2 - 1;
        });
        // The calibration logs through the hooked log; the rig's log is put back right after.
        rig.context.Log = &log;
        rig.instrument.microscope().requests().clear();
        const int servedBefore = camera.served();
        Calibrate();
        rig.context.Log = &rig.log;
        // Two exposures served when the second dark one is cut short, three when the first bright
        // one is.
        EXPECT_EQ(camera.served() - servedBefore, c.served) << c.before;
        EXPECT_EQ(BlankFlags(), (std::vector<int>{1, 0})) << c.before;
        EXPECT_EQ(rig.log.Rows().back().channel, "Error");
        EXPECT_EQ(rig.log.Rows().back().text,
                  "The exposure is 256 x 512, not 512 x 512 as the first one. Calibration is stopped; the "
                  "references are not changed.");
        ExpectOldReferences();
    }
}

TEST_F(CalibrationTest, AReferenceFileThatCannotBeWrittenLeavesTheOldFilesAndPaths) {
    LoadOldReferences();
    const std::string oldDark = module.DarkPath;
    {
        // The limit holds only in this block; a new 512 x 512 reference needs 1024 + 1048576
        // bytes.
        FileSizeLimit full(4096);  // no new reference fits, as on a full disk
        Calibrate();
    }
    EXPECT_EQ(rig.log.Rows().back().channel, "Error");
    EXPECT_EQ(rig.log.Rows().back().text, "Failed to write Dark Reference to file");
    EXPECT_EQ(std::string(module.DarkPath), oldDark);
    EXPECT_EQ(std::filesystem::file_size(rig.home.Path() / "FlatField" / "DarkRef.mrc"), 1024u + 16u);
    EXPECT_EQ(std::filesystem::file_size(rig.home.Path() / "FlatField" / "GainRef.mrc"), 1024u + 16u);
    // Only the two old files remain; no partly written file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.home.Path() / "FlatField"), {}), 2);
    EXPECT_EQ(module.DarkNx, kSide);  // the new references are in use all the same
}

// Links at the names the new references once took are left alone, and so are the files they name.
TEST_F(CalibrationTest, LinksAtTheOldTemporaryNamesAreNotFollowed) {
    LoadOldReferences();
    const auto folder = rig.home.Path() / "FlatField";
    // "fourteen bytes" is 14 characters, the size checked after the calibration.
    std::ofstream(folder / "victim") << "fourteen bytes";
    std::filesystem::create_symlink(folder / "victim", folder / "DarkRef.mrc.new");
    std::filesystem::create_symlink(folder / "victim", folder / "GainRef.mrc.new");
    Calibrate();
    EXPECT_EQ(rig.log.Rows().back().text, "Done. Current Dark and Gain Reference are updated.");
    // The file the links name keeps its 14 bytes.
    EXPECT_EQ(std::filesystem::file_size(folder / "victim"), 14u);
    for (const char* name : {"DarkRef.mrc", "GainRef.mrc"}) {
        // Each reference ends as a regular file of full size, not as a link.
        EXPECT_FALSE(std::filesystem::is_symlink(folder / name)) << name;
        EXPECT_EQ(std::filesystem::file_size(folder / name), 1024 + kPixels * 4) << name;
    }
}

TEST_F(CalibrationTest, AnExposureWithoutImageEndsTheCalibrationAndKeepsTheOldReferences) {
    LoadOldReferences();
    struct Case {
        size_t failing;  // the exposure: 1 the second dark, 3 the second bright
        bool answered;   // with zeros (a true dark image of a counting camera, but no bright one), or not at
                         // all
    };
    // The second dark unanswered, the second bright unanswered, and the second bright answered
    // with zeros.
    for (const Case c : {Case{1, false}, Case{3, false}, Case{3, true}}) {
        std::vector<std::vector<float>> exposures = Exposures(2, 3);
        // An empty vector stands for no image; a vector of kPixels zeros is an image of zeros.
        exposures[c.failing] = c.answered ? std::vector<float>(kPixels) : std::vector<float>{};
        ScriptedEmCamera failing{exposures};
        rig.camera.EmPort = failing.port();
        rig.instrument.microscope().requests().clear();
        const size_t rowsBefore = rig.log.Rows().size();
        Calibrate();
        // Serving stops right after the failing exposure.
        EXPECT_EQ(failing.served(), static_cast<int>(c.failing) + 1);
        EXPECT_EQ(BlankFlags().back(), 0);  // the beam is open again
        const auto rows = rig.log.Rows();
        EXPECT_EQ(rows.back().channel, "Error");
        EXPECT_EQ(rows.back().text,
                  "EM Camera gave no image. Calibration is stopped; the references are not changed.");
        // No row from this calibration reports it done.
        for (size_t i = rowsBefore; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].text.rfind("Done.", 0), std::string::npos);
        ExpectOldReferences();
        EXPECT_EQ(std::filesystem::file_size(rig.home.Path() / "FlatField" / "GainRef.mrc"), 1024u + 16u);
    }
}

TEST_F(CalibrationTest, BrightExposuresNoBrighterThanTheDarkOnesEndTheCalibrationAndKeepTheOldReferences) {
    LoadOldReferences();
    // Without beam: bright exposures equal to the dark ones, or the same with noise around them.
    for (const float noise : {0.0f, 0.5f}) {
        std::vector<std::vector<float>> exposures(5, std::vector<float>(kPixels));
        for (size_t i = 0; i < exposures.size(); ++i) {
            for (size_t k = 0; k < kPixels; ++k) {
                const float sign = (k + i) % 2 == 0 ? 1.0f : -1.0f;
                // Exposures 0 and 1 are dark; 2 to 4 get plus or minus the noise by pixel and
                // exposure parity. With 0.5, an even pixel averages 10 + m + 1/6 and an odd one 10
                // + m - 1/6, so the mean difference is 0.
                exposures[i][k] = 10.0f + k % 4 + (i >= 2 ? sign * noise : 0.0f);
            }
        }
        ScriptedEmCamera dark{exposures};
        rig.camera.EmPort = dark.port();
        rig.instrument.microscope().requests().clear();
        const size_t rowsBefore = rig.log.Rows().size();
        Calibrate();
        EXPECT_EQ(dark.served(), 5);
        EXPECT_EQ(BlankFlags().back(), 0);
        const auto rows = rig.log.Rows();
        EXPECT_EQ(rows.back().channel, "Error");
        EXPECT_EQ(rows.back().text.rfind("The bright images are not brighter than the dark ones", 0), 0u)
            << rows.back().text;
        for (size_t i = rowsBefore; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].text.rfind("Done.", 0), std::string::npos);
            // The gain row is never logged, so the check ends before the statistics are given out.
            EXPECT_EQ(rows[i].text.rfind("3) Gain", 0), std::string::npos);
        }
        ExpectOldReferences();
        EXPECT_EQ(std::filesystem::file_size(rig.home.Path() / "FlatField" / "GainRef.mrc"), 1024u + 16u);
    }
}

// A stop at each point ends the calibration before its next exposure, with the beam open and the references
// as they were.
class CalibrationStopTest : public CalibrationTest, public testing::WithParamInterface<const char*> {};

TEST_P(CalibrationStopTest, EndsBeforeTheNextExposureWithTheBeamOpenAndTheOldReferences) {
    LoadOldReferences();
    // Asks the module to stop at the moment the chosen row is logged.
    HookedLog acting(rig.log, [this](const std::string& text) {
        if (text == GetParam()) module.RequestStop();
    });
    rig.context.Log = &acting;
    Calibrate();
    rig.context.Log = &rig.log;
    ExpectOldReferences();
    EXPECT_EQ(BlankFlags().back(), 0);
    // An ordinary stop unblanks, so it leaves no BeamBlanked marker.
    EXPECT_FALSE(std::filesystem::exists(rig.home.Path() / "setting" / "BeamBlanked.txt"));
    const auto rows = CalibrationRows();
    EXPECT_EQ(rows.back(), "Result: Calibration is stopped; the references are not changed.");
    // A requested stop is not logged as an error.
    for (const std::string& row : rows) EXPECT_NE(row.rfind("Error", 0), 0u) << row;
    EXPECT_LT(camera.served(), 5);
}

// The rows logged before the start, before the first dark exposure, before the bright series and
// before the first bright exposure.
INSTANTIATE_TEST_SUITE_P(Points, CalibrationStopTest,
                         testing::Values("Start to calibrate Dark and Gain.", "# 0:", "Bright Image", "# 0"));

// The program's close cuts the requests before the unblank (as a close that could not wait does): no line
// blames the TEM or the camera, the beam stays blanked, and the next start says so and unblanks.
TEST_F(CalibrationTest, ACloseThatCutsTheUnblankLeavesAMarkTheNextStartActsOn) {
    LoadOldReferences();
    HookedLog acting(rig.log, [this](const std::string& text) {
        // Acts once, at "Bright Image", after both dark exposures.
        if (text != "Bright Image") return;
        rig.tem.Shutdown();
        rig.camera.Shutdown();
    });
    rig.context.Log = &acting;
    Calibrate();
    rig.context.Log = &rig.log;
    ExpectOldReferences();
    for (const std::string& row : CalibrationRows()) EXPECT_NE(row.rfind("Error", 0), 0u) << row;
    // The last blank request left the beam blanked.
    EXPECT_EQ(BlankFlags().back(), 1) << "the beam stayed blanked";
    const auto marker = rig.home.Path() / "setting" / "BeamBlanked.txt";
    ASSERT_TRUE(std::filesystem::exists(marker));

    // A new client on the same ports plays the next start's connection to the TEM.
    CTemClient next;  // the next start's client
    next.CommandPort = rig.tem.CommandPort;
    next.QueryPort = rig.tem.QueryPort;
    rig.context.Tem = &next;
    const size_t rows = rig.log.Rows().size();
    // Finds the marker, logs one Error row, opens the beam and removes the marker.
    module.UnblankBeamLeftBlanked();
    ASSERT_EQ(rig.log.Rows().size(), rows + 1);
    EXPECT_EQ(rig.log.Rows().back().channel, "Error");
    EXPECT_EQ(rig.log.Rows().back().text,
              "The beam was left blanked by a Gain&Dark calibration when Talmera4 last ended. It is "
              "unblanked now.");
    EXPECT_EQ(BlankFlags().back(), 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    // With the marker gone, a second call logs nothing.
    module.UnblankBeamLeftBlanked();  // nothing left to say
    EXPECT_EQ(rig.log.Rows().size(), rows + 1);
    // The context goes back to the rig's client, since next ends with this test.
    rig.context.Tem = &rig.tem;
}

}  // namespace
