/*
 * Tests the flat-field module against references written as MRC files. Correction is (pixel -
 * dark) * gain, applied in place to the image the EM camera module holds. The tests cover refusals
 * when the image or references are missing or of another size, loading float and 16-bit references
 * with their log lines, keeping the old reference when a file is malformed, the settings file and
 * the property grid. The fixture builds both modules on one context, so SetImage puts pixels into
 * the EM module and Image reads back what the flat field left there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "mrc/mrc.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFlatField.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

// A float MRC file of nx x ny pixels with the given first label.
void WriteReference(const std::filesystem::path& path, std::vector<float> pixels, int nx, int ny,
                    const char* label = "") {
    // createMRC must report 4 bytes per float pixel written, so that a short write fails the test
    // right where the file is made.
    MRC file;
    ASSERT_NE(file.open(path.c_str(), "wb"), 0);
    file.setLabel(label, 0);
    ASSERT_EQ(file.createMRC(pixels.data(), nx, ny), static_cast<int64_t>(pixels.size() * 4));
    ASSERT_TRUE(file.close());
}

class FlatFieldTest : public ::testing::Test {
protected:
    FlatFieldTest() : em(context), module(context) {
        context.Log = &log;
        em.Init();
        module.Init();
    }
    void SetImage(std::vector<float> pixels, int32_t nx, int32_t ny) {
        em.SetImage(std::move(pixels), nx, ny);
    }
    // The EM camera module's current pixels.
    std::vector<float> Image() const {
        const EmImageReader image = em.ReadImage();
        if (!image) return {};
        return {image.Pixels(), image.Pixels() + static_cast<size_t>(image.Nx()) * image.Ny()};
    }
    void Run() {
        ASSERT_TRUE(module.Start());
        ASSERT_TRUE(module.DoneEvent.Wait());
    }
    // The paths are copied into the module's fixed char buffers, the same fields the property grid
    // and settings use.
    void UsePaths(const std::filesystem::path& gain, const std::filesystem::path& dark) {
        std::strcpy(module.GainPath, gain.c_str());
        std::strcpy(module.DarkPath, dark.c_str());
    }
    std::filesystem::path File(const char* name) const { return home.Path() / name; }

    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CFEMCam em;
    CFFlatField module;
};

// Traced pixel by pixel: (110 - 10) * 1 = 100, (3 - 0) * 2 = 6, (4 + 4) * 0.5 = 4, (9 - 7) * 0 =
// 0, (20 - 100) * 1.25 = -100. In the last pixel, 1e30 - 0.5 rounds back to 1e30 in float, giving
// 1e30 * 4. A successful correction logs nothing.
TEST_F(FlatFieldTest, CorrectionIsPixelMinusDarkTimesGain) {
    WriteReference(File("gain.mrc"), {1.0f, 2.0f, 0.5f, 0.0f, 1.25f, 4.0f}, 3, 2);
    WriteReference(File("dark.mrc"), {10.0f, 0.0f, -4.0f, 7.0f, 100.0f, 0.5f}, 3, 2);
    UsePaths(File("gain.mrc"), File("dark.mrc"));
    ASSERT_TRUE(module.LoadGainReference());
    ASSERT_TRUE(module.LoadDarkReference());
    const size_t rows = log.Rows().size();
    SetImage({110.0f, 3.0f, 4.0f, 9.0f, 20.0f, 1e30f}, 3, 2);
    Run();
    EXPECT_EQ(Image(), (std::vector<float>{100.0f, 6.0f, 4.0f, 0.0f, -100.0f, 1e30f * 4.0f}));
    EXPECT_EQ(log.Rows().size(), rows);  // nothing logged
}

TEST_F(FlatFieldTest, CorrectionRefusesWithoutImageOrWithReferencesOfAnotherSize) {
    // With no image, the module logs only its one line.
    Run();
    ASSERT_EQ(log.Rows().size(), 1u);
    EXPECT_EQ(log.Rows()[0].text, "No Image Dara is found.");

    // Without references, and again with a 2 x 3 gain against a 3 x 2 image, each refusal logs the
    // same two lines. The pixel count matches (6), yet the shape still decides, and the pixels
    // stay at 5.
    SetImage(std::vector<float>(6, 5.0f), 3, 2);
    Run();  // no references
    WriteReference(File("gain.mrc"), std::vector<float>(6, 2.0f), 2, 3);
    WriteReference(File("dark.mrc"), std::vector<float>(6, 1.0f), 3, 2);
    UsePaths(File("gain.mrc"), File("dark.mrc"));
    module.LoadGainReference();
    module.LoadDarkReference();
    Run();  // gain 2 x 3 against an image of 3 x 2
    std::vector<std::string> errors;
    for (const auto& row : log.Rows())
        if (row.channel == "Error") errors.push_back(row.text);
    const std::string first = "No Dark or Gain reference were found or wrong reference size!";
    const std::string second = "The acquire image will NOT be corrected by Gain/Dark reference!";
    EXPECT_EQ(errors, (std::vector<std::string>{"No Image Dara is found.", first, second, first, second}));
    EXPECT_EQ(Image(), std::vector<float>(6, 5.0f));
}

TEST_F(FlatFieldTest, AReferenceOfTheImageWidthButAnotherHeightIsRefused) {
    struct Case {
        int32_t darkNy, gainNy;
    };
    // Each case gives one reference the image height and the other a different height, and both
    // have the image width 2. Every case must log exactly two lines and leave the 2 x 2 image
    // unchanged.
    const Case cases[] = {{2, 3}, {2, 1}, {3, 2}, {1, 2}};
    for (const Case& c : cases) {
        module.DarkRef.assign(static_cast<size_t>(2 * c.darkNy), 1.0f);
        module.GainRef.assign(static_cast<size_t>(2 * c.gainNy), 2.0f);
        module.DarkNx = module.GainNx = 2;
        module.DarkNy = c.darkNy;
        module.GainNy = c.gainNy;
        SetImage(std::vector<float>(4, 5.0f), 2, 2);
        const size_t rows = log.Rows().size();
        Run();
        EXPECT_EQ(Image(), std::vector<float>(4, 5.0f)) << c.darkNy << " " << c.gainNy;
        const auto after = log.Rows();
        ASSERT_EQ(after.size(), rows + 2);
        EXPECT_EQ(after[rows].text, "No Dark or Gain reference were found or wrong reference size!");
        EXPECT_EQ(after[rows + 1].text, "The acquire image will NOT be corrected by Gain/Dark reference!");
    }
}

TEST_F(FlatFieldTest, LoadingLogsThePathAndLabelAndConvertsSixteenBitFiles) {
    WriteReference(File("gain.mrc"), {1, 2, 3, 4}, 2, 2, "300 kV, 59000x");
    // The dark reference is written as 16-bit values, including -8, and must be read back as the
    // same values in floats. Label holds the label of the last file loaded, the dark one, which is
    // empty. The gain line has two spaces after "from", and the dark line has one.
    std::vector<short> shorts = {7, -8, 9, 10};
    {
        MRC file;
        ASSERT_NE(file.open(File("dark.mrc").c_str(), "wb"), 0);
        ASSERT_GT(file.createMRC(shorts.data(), 2, 2, 1), 0);
        file.close();
    }
    UsePaths(File("gain.mrc"), File("dark.mrc"));
    ASSERT_TRUE(module.LoadGainReference());
    ASSERT_TRUE(module.LoadDarkReference());
    EXPECT_EQ(module.GainRef, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(module.DarkRef, (std::vector<float>{7, -8, 9, 10}));
    EXPECT_EQ(module.DarkNx, 2);
    EXPECT_STREQ(module.Label, "");  // the label of the last one loaded
    const auto rows = log.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].channel, "SettingChange");
    EXPECT_EQ(rows[0].text, "Gain reference file is loaded from  " + File("gain.mrc").string());
    EXPECT_EQ(rows[1].text, "Label: 300 kV, 59000x");
    EXPECT_EQ(rows[2].text, "Dark reference file is loaded from " + File("dark.mrc").string());
    EXPECT_EQ(rows[3].text, "Label: ");
}

TEST_F(FlatFieldTest, AFileThatIsNotAFloatImageKeepsTheOldReference) {
    WriteReference(File("good.mrc"), {1, 2, 3, 4}, 2, 2, "good");
    UsePaths(File("good.mrc"), File("good.mrc"));
    ASSERT_TRUE(module.LoadGainReference());

    // The lambda builds a zeroed header with only the given fields, so each case varies one thing.
    // For mode 2, 32-bit floats, a 2 x 2 image needs 16 bytes, so 15 is short.
    auto header = [](int nx, int ny, int mode, int nsymbt) {
        MRCHeader h{};
        h.nx = nx, h.ny = ny, h.nz = 1, h.mode = mode, h.nsymbt = nsymbt;
        return std::string(reinterpret_cast<const char*>(&h), sizeof h);
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"short header", std::string(100, 'x')},
        {"complex mode", header(2, 2, 4, 0) + std::string(32, '\0')},
        {"unknown mode", header(2, 2, 9, 0) + std::string(64, '\0')},
        {"no pixels", header(0, 2, 2, 0)},
        {"negative size", header(-2, 2, 2, 0) + std::string(16, '\0')},
        {"short data", header(2, 2, 2, 0) + std::string(15, '\0')},
        {"huge size", header(1 << 20, 1 << 20, 0, 0) + std::string(16, '\0')},
        {"extended header beyond the file", header(2, 2, 2, 1 << 30) + std::string(16, '\0')},
    };
    // Every bad file must fail and leave GainRef, GainNx and Label as good.mrc set them, with an
    // Error line naming the file. The last check shows that a missing dark file fails with the
    // dark line.
    for (const auto& c : cases) {
        std::ofstream(File("bad.mrc"), std::ios::binary | std::ios::trunc) << c.bytes;
        std::strcpy(module.GainPath, File("bad.mrc").c_str());
        EXPECT_FALSE(module.LoadGainReference()) << c.what;
        EXPECT_EQ(module.GainRef, (std::vector<float>{1, 2, 3, 4})) << c.what;
        EXPECT_EQ(module.GainNx, 2) << c.what;
        EXPECT_STREQ(module.Label, "good") << c.what;
        EXPECT_EQ(log.Rows().back().channel, "Error");
        EXPECT_EQ(log.Rows().back().text, "Failed to load gain reference from  " + File("bad.mrc").string());
    }
    std::strcpy(module.DarkPath, File("missing.mrc").c_str());
    EXPECT_FALSE(module.LoadDarkReference());
    EXPECT_EQ(log.Rows().back().text, "Failed to load dark reference from " + File("missing.mrc").string());
}

// A reference that is no regular file, or whose header claims more than the file holds (a 100 KB file said
// to hold 23170 x 23170 floats), is refused with a line saying why before anything is allocated from it.
TEST_F(FlatFieldTest, AReferenceThatIsNoRegularFileOrLiesAboutItsSizeIsRefusedWithItsLine) {
    const auto path = File("GainRef.mrc");
    // 23170 x 23170 floats come to about 2.1e9 bytes, far more than the 100 KB file holds.
    MRCHeader lying{};
    lying.nx = lying.ny = 23170, lying.nz = 1, lying.mode = 2;
    const struct {
        const char* what;
        std::function<void()> make;
        std::string line;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "Not a regular file: " + path.string()},
        {"folder", [&] { std::filesystem::create_directory(path); }, "Not a regular file: " + path.string()},
        {"lying header",
         [&] {
             // The file is the header followed by zeros up to a total of 100 KB.
             std::ofstream(path, std::ios::binary)
                 << std::string(reinterpret_cast<const char*>(&lying), sizeof lying)
                 << std::string(100 * 1024 - sizeof lying, '\0');
         },
         "Invalid MRC file " + path.string() + ": the file is shorter than its sections"},
    };
    // remove_all clears the previous case, whether a file, fifo or folder. GainRef stays empty
    // because nothing was loaded before. The reason is the second-to-last line, and the generic
    // failure line is last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        c.make();
        std::strcpy(module.GainPath, path.c_str());
        EXPECT_FALSE(module.LoadGainReference());
        EXPECT_TRUE(module.GainRef.empty());
        const auto rows = log.Rows();
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[rows.size() - 2].text, c.line);
        EXPECT_EQ(rows.back().text, "Failed to load gain reference from  " + path.string());
    }
}

TEST_F(FlatFieldTest, SettingsRecordAndLoadingTheReferencesItNames) {
    // The default gain path lies under the home's FlatField folder.
    EXPECT_EQ(std::string(module.GainPath), (home.Path() / "FlatField" / "GainRef.mrc").string());
    EXPECT_EQ(module.NBright, 10);
    // The settings file is 1032 bytes even when its references do not exist. Loading it still
    // succeeds, trying both references and logging a failure for each. No size warning follows,
    // because nothing was loaded.
    ASSERT_TRUE(module.SaveSetting());  // names references that do not exist
    EXPECT_EQ(std::filesystem::file_size(home.Path() / "setting" / "FFlatField.dat"), 1032u);
    CFFlatField missing(context);
    ASSERT_TRUE(missing.LoadSetting());
    auto rows = log.Rows();
    ASSERT_EQ(rows.size(), 3u);  // loaded, then both failures and no size warning
    EXPECT_EQ(rows[1].text, "Failed to load gain reference from  " + std::string(module.GainPath));
    EXPECT_EQ(rows[2].text, "Failed to load dark reference from " + std::string(module.DarkPath));

    // Gain 2 x 2 and dark 3 x 2 are loaded from the saved settings together with NDark. The last
    // line then warns that their sizes differ.
    WriteReference(File("gain.mrc"), {1, 2, 3, 4}, 2, 2);
    WriteReference(File("dark.mrc"), {1, 2, 3, 4, 5, 6}, 3, 2);
    UsePaths(File("gain.mrc"), File("dark.mrc"));
    module.NDark = 3;
    ASSERT_TRUE(module.SaveSetting());
    CFFlatField loaded(context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_EQ(loaded.NDark, 3);
    EXPECT_EQ(loaded.DarkNx, 3);
    EXPECT_EQ(log.Rows().back().channel, "Error");
    EXPECT_EQ(log.Rows().back().text, "Warning: The dimention of Gain and Dark referecne does't match.");
}

// The grid has three groups. Group 1 holds the reference files as file pickers with an MRC filter,
// and group 2 holds the acquire counts and label. A new dark path loads at once on apply, logging
// its path and label lines. Applying again with the same path loads and logs nothing, and a
// different path loads the new file.
TEST_F(FlatFieldTest, ANewPathInTheGridLoadsAtOnceAndTheSamePathLoadsNothing) {
    WriteReference(File("dark.mrc"), {1, 2, 3, 4}, 2, 2);
    WriteReference(File("dark2.mrc"), {5, 6, 7, 8}, 2, 2);
    module.ShowProperties();
    const auto groups = context.PropertyGrid.GetGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1].name, "Reference file");
    EXPECT_EQ(groups[1].items[0].kind, ui::PropertyKind::File);
    EXPECT_EQ(groups[1].items[0].fileFilter, "MRC Files(*.mrc)|*.mrc|All Files(*.*)|*.*||");
    EXPECT_EQ(groups[1].items[0].defaultExtension, "mrc");
    EXPECT_EQ(groups[2].name, "Acquire");
    ASSERT_TRUE(context.PropertyGrid.Edit(1, 1, File("dark.mrc").string()));
    ASSERT_TRUE(context.PropertyGrid.Edit(2, 0, "3"));
    ASSERT_TRUE(context.PropertyGrid.Edit(2, 1, "2"));
    ASSERT_TRUE(context.PropertyGrid.Edit(2, 2, "spot 5"));
    module.ApplyProperties();
    EXPECT_EQ(module.DarkRef, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(module.NBright, 3);
    EXPECT_EQ(module.NDark, 2);
    EXPECT_STREQ(module.Label, "spot 5");
    const size_t rows = log.Rows().size();
    EXPECT_EQ(rows, 2u);
    module.ApplyProperties();  // same path: nothing loaded
    EXPECT_EQ(log.Rows().size(), rows);
    ASSERT_TRUE(context.PropertyGrid.Edit(1, 1, File("dark2.mrc").string()));
    module.ApplyProperties();
    EXPECT_EQ(module.DarkRef, (std::vector<float>{5, 6, 7, 8}));
    EXPECT_EQ(log.Rows()[rows].text, "Dark reference file is loaded from " + File("dark2.mrc").string());
}

}  // namespace
