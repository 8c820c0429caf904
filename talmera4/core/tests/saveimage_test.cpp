/*
 * Tests of the save-image module, run through a fixture that points it at a temporary home folder,
 * turns notices off, and gives the EM camera a 3x2 float image with a full MRC header. Each test
 * sets module fields such as Folder, Prefix, Format and FilmNumber, then calls Save, which starts
 * the module and waits on its DoneEvent. It then checks the written file through the MRC reader
 * and the file system, along with the advanced FilmNumber and the rows the recording log caught.
 * Tests that save more than once call SetImage before every later save, because each save takes a
 * fresh acquisition.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "mrc/mrc.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FSaveImage.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SaveImageTest : public ::testing::Test {
protected:
    // The header is set to mode 2 (float) with seven labels, so the float test can see that the
    // module carries them into the file; amin and amax match the image's own extremes, -3.9 and
    // 40000.7.
    SaveImageTest() : em(context), module(context) {
        context.Log = &log;
        em.Init();
        module.Init();
        // With Enable at 0 no CTF-find notice is sent, so these tests need no receiver listening
        // on ServerPort.
        module.Enable = 0;
        std::strcpy(module.Folder, home.Path().c_str());
        // Six pixels for nx 3, ny 2; 40000.7 lies beyond 16 bits, so a short save of this image
        // logs one clamp Error row before its Result row.
        image = {1.5f, -2.5f, 3.0f, 40000.7f, -3.9f, 7.0f};
        em.SetImage(image, 3, 2);
        MRCHeader& header = em.EditImage().Header();
        header.nx = 3;
        header.ny = 2;
        header.mode = 2;
        header.amin = -3.9f;
        header.amax = 40000.7f;
        header.nlabl = 7;
        for (int i = 0; i < 7; ++i) std::snprintf(header.label[i], 80, " label %d", i);
    }
    // ASSERT in a void helper only returns from the helper; when the start or the wait fails, the
    // calling test goes on and fails at its own checks.
    void Save() {
        ASSERT_TRUE(module.Start());
        ASSERT_TRUE(module.DoneEvent.Wait());
    }
    std::filesystem::path Saved(const char* name) const { return home.Path() / name; }

    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CFEMCam em;
    CFSaveImage module;
    std::vector<float> image;
};

// A folder with or without a trailing slash gives one separator; numbers below 10000 are padded to
// four digits, and 10000 keeps all five.
TEST_F(SaveImageTest, PathsJoinFolderPrefixNumberAndSuffix) {
    struct Case {
        const char* folder;
        int32_t number;
        const char* path;
    };
    const Case cases[] = {
        {"/tmp", 1, "/tmp/image_0001.mrc"},
        {"/tmp/", 1, "/tmp/image_0001.mrc"},
        {"//server/share", 42, "//server/share/image_0042.mrc"},
        {"/data", 9999, "/data/image_9999.mrc"},
        {"/data", 10000, "/data/image_10000.mrc"},
    };
    for (const auto& c : cases) {
        std::strcpy(module.Folder, c.folder);
        EXPECT_EQ(module.ImagePath(c.number), c.path);
    }
    // All but the last byte of each field is filled. The expected 255 'f's and 255 'p's show that
    // Folder and Prefix are 256-byte fields whose whole content reaches the path, followed by
    // "0007" and the ".mrc" Subfix.
    std::memset(module.Folder, 'f', sizeof module.Folder - 1);
    std::memset(module.Prefix, 'p', sizeof module.Prefix - 1);
    // Appended in place: GCC 12 warns falsely (-Warray-bounds) on the inlined string + of these parts.
    std::string expected(255, 'f');
    expected.append("/").append(255, 'p').append("0007.mrc");
    EXPECT_EQ(module.ImagePath(7), expected);
}

// The record is Folder at 0, Prefix at 256 and Subfix at 512 (256 bytes each), FilmNumber at 768
// and Format at 772 (4 bytes each), Enable at 776 (1 byte), ServerIP at 777 (64 bytes) and
// ServerPort at 841 (2 bytes): 843 in all. Integers are stored little-endian, so 0x0A0B0C0D is
// written as 0D 0C 0B 0A.
TEST_F(SaveImageTest, DefaultsInAn843ByteRecord) {
    CFSaveImage defaults(context);
    defaults.Init();
    EXPECT_STREQ(defaults.Folder, "/tmp");
    EXPECT_EQ(defaults.ServerPort, 6000);
    defaults.FilmNumber = 0x0A0B0C0D;
    // 0x1770 is 6000, the default port, stored as the bytes 70 17.
    defaults.ServerPort = 0x1770;
    ASSERT_TRUE(defaults.SaveSetting());
    const std::string bytes = ReadText(home.Path() / "setting" / "FSaveImage.dat");
    ASSERT_EQ(bytes.size(), 843u);
    EXPECT_EQ(bytes.substr(0, 5), std::string("/tmp\0", 5));
    EXPECT_EQ(bytes.substr(256, 7), std::string("image_\0", 7));
    EXPECT_EQ(bytes.substr(512, 5), std::string(".mrc\0", 5));
    EXPECT_EQ(bytes.substr(768, 4), "\x0D\x0C\x0B\x0A");
    EXPECT_EQ(bytes.substr(772, 4), std::string(4, '\0'));
    EXPECT_EQ(bytes[776], 1);
    EXPECT_EQ(bytes.substr(777, 10), std::string("127.0.0.1\0", 10));
    EXPECT_EQ(bytes.substr(841), "\x70\x17");
    // No Init is called here; every value this module shows comes from the file SaveSetting just
    // wrote.
    CFSaveImage loaded(context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_EQ(loaded.FilmNumber, 0x0A0B0C0D);
    EXPECT_EQ(loaded.ServerPort, 0x1770);
}

// Group 1 holds Folder, Prefix, Subfix and FilmNumber in that order, group 2 holds Format, and
// group 3 holds Enable, ServerIP and ServerPort. The grid's row indexes below follow this order.
TEST_F(SaveImageTest, PropertiesReadBackEveryField) {
    module.ShowProperties();
    const auto groups = context.PropertyGrid.GetGroups();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[1].name, "Filename Pattern");
    EXPECT_EQ(groups[1].items[0].kind, ui::PropertyKind::Folder);
    EXPECT_EQ(groups[2].name, "Output Format");
    EXPECT_EQ(groups[2].items[0].options, (std::vector<std::string>{"short(16bit)", "float(32bit)"}));
    EXPECT_EQ(groups[3].name, "CTFFind Server");
    EXPECT_EQ(groups[3].items[2].kind, ui::PropertyKind::UInt16);
    auto& grid = context.PropertyGrid;
    ASSERT_TRUE(grid.Edit(1, 0, "/data/run"));
    // 300 characters go in, but Prefix keeps only its first 255, as checked below.
    ASSERT_TRUE(grid.Edit(1, 1, std::string(300, 'p')));
    ASSERT_TRUE(grid.Edit(1, 2, ".st"));
    ASSERT_TRUE(grid.Edit(1, 3, "12"));
    ASSERT_TRUE(grid.Edit(2, 0, "float(32bit)"));
    ASSERT_TRUE(grid.Edit(3, 0, "true"));
    ASSERT_TRUE(grid.Edit(3, 1, "10.1.2.3"));
    ASSERT_TRUE(grid.Edit(3, 2, "6006"));
    ASSERT_TRUE(module.ApplyProperties());
    EXPECT_STREQ(module.Folder, "/data/run");
    EXPECT_EQ(std::string(module.Prefix), std::string(255, 'p'));
    EXPECT_STREQ(module.Subfix, ".st");
    EXPECT_EQ(module.FilmNumber, 12);
    EXPECT_EQ(module.Format, 1);
    EXPECT_EQ(module.Enable, 1);
    EXPECT_STREQ(module.ServerIP, "10.1.2.3");
    EXPECT_EQ(module.ServerPort, 6006);
    // A value that is not among the options leaves Format at its last valid choice, 1 (float).
    grid.SetValue(2, 0, std::string("double"));
    module.ApplyProperties();
    EXPECT_EQ(module.Format, 1);
}

// A float file is the 1024-byte header plus 6 x 4 = 24 bytes of pixels; read2DIm returns that byte
// count. FilmNumber moves from 1 to 2, and the single log row shows that float saves never report
// a clamp.
TEST_F(SaveImageTest, FloatFileCarriesTheHeaderLabelsAndPixels) {
    module.Format = CFSaveImage::FormatFloat;
    Save();
    MRC file;
    ASSERT_EQ(file.open(Saved("image_0001.mrc").c_str(), "rb"), 1);
    MRCHeader header;
    file.getHeader(&header);
    EXPECT_EQ(header.mode, 2);
    EXPECT_EQ(header.nx, 3);
    EXPECT_EQ(header.ny, 2);
    EXPECT_EQ(header.nlabl, 7);
    EXPECT_STREQ(header.label[6], " label 6");
    std::vector<float> pixels(6);
    EXPECT_EQ(file.read2DIm(pixels.data()), 24);
    EXPECT_EQ(pixels, image);
    file.close();
    EXPECT_EQ(std::filesystem::file_size(Saved("image_0001.mrc")), 1024u + 24u);
    EXPECT_EQ(module.FilmNumber, 2);
    ASSERT_EQ(log.Rows().size(), 1u);
    EXPECT_EQ(log.Rows()[0].channel, "Result");
    EXPECT_EQ(log.Rows()[0].text, "Save image to " + Saved("image_0001.mrc").string());
}

// Twelve pixels saved as 6x2. Conversion truncates toward zero (-3.9 gives -3, -0.5 gives 0), NaN
// becomes 0, and values past either end saturate. Only 40000.7, -1e9, 1e30 and -inf count as
// beyond 16 bits: 32767.9 and -32768.5 truncate into range.
TEST_F(SaveImageTest, ShortFileClampsToTheSixteenBitRange) {
    const std::vector<std::pair<float, int16_t>> cases = {{40000.7f, 32767},
                                                          {-3.9f, -3},
                                                          {3.9f, 3},
                                                          {32767.9f, 32767},
                                                          {-32768.5f, -32768},
                                                          {-1e9f, -32768},
                                                          {0.0f, 0},
                                                          {-0.5f, 0},
                                                          {std::numeric_limits<float>::quiet_NaN(), 0},
                                                          {1e30f, 32767},
                                                          {-std::numeric_limits<float>::infinity(), -32768},
                                                          {12345.0f, 12345}};
    image.clear();
    for (const auto& c : cases) image.push_back(c.first);
    em.SetImage(image, static_cast<int32_t>(cases.size()) / 2, 2);
    Save();
    MRC file;
    ASSERT_EQ(file.open(Saved("image_0001.mrc").c_str(), "rb"), 1);
    MRCHeader header;
    file.getHeader(&header);
    EXPECT_EQ(header.mode, 1);
    EXPECT_EQ(header.nx, em.ReadImage().Nx());
    EXPECT_EQ(header.amax, 40000.7f);  // statistics of the float image
    std::vector<int16_t> pixels(cases.size());
    // 12 pixels x 2 bytes = 24 bytes read.
    EXPECT_EQ(file.read2DIm(pixels.data()), static_cast<int>(cases.size() * 2));
    for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(pixels[k], cases[k].second) << cases[k].first;
    file.close();
    // One line counts the pixels the clamp changed (NaN is no number beyond 16 bits) and gives their range.
    const auto rows = log.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].channel, "Error");
    EXPECT_EQ(
        rows[0].text,
        "4 pixels of the image lie beyond 16 bits (from -inf to 1e+30) and are saved as -32768 or 32767; "
        "the header keeps the image's own minimum, maximum and mean.");
    EXPECT_EQ(rows[1].text, "Save image to " + Saved("image_0001.mrc").string());

    // An image within 16 bits, and the same image saved as floats, say nothing of it.
    for (const int32_t format : {CFSaveImage::FormatShort, CFSaveImage::FormatFloat}) {
        module.Format = format;
        em.SetImage(format == CFSaveImage::FormatShort ? std::vector<float>{-32768.9f, 32767.9f} : image,
                    format == CFSaveImage::FormatShort ? 2 : static_cast<int32_t>(cases.size()) / 2,
                    format == CFSaveImage::FormatShort ? 1 : 2);
        Save();
        EXPECT_EQ(log.Rows().size(), rows.size() + (format == CFSaveImage::FormatShort ? 1 : 2));
        EXPECT_EQ(log.Rows().back().channel, "Result") << format;
    }
}

// With a negative number, no image_ file appears in the folder, the number stays, and one Error
// row explains why.
TEST_F(SaveImageTest, ANegativeFilmNumberIsRefused) {
    module.FilmNumber = -5;
    Save();
    for (const auto& entry : std::filesystem::directory_iterator(home.Path()))
        EXPECT_NE(entry.path().filename().string().rfind("image_", 0), 0u) << entry.path();
    EXPECT_EQ(module.FilmNumber, -5);
    ASSERT_EQ(log.Rows().size(), 1u);
    EXPECT_EQ(log.Rows()[0].channel, "Error");
    EXPECT_EQ(log.Rows()[0].text, "FilmNumber -5 is negative. The image is not saved.");
}

// Two stub files take numbers 1 and 2. The save skips both, leaves their contents untouched, and
// writes a short file of 1024 + 6 x 2 bytes as number 3, leaving FilmNumber at 4. One
// SettingChange row reports the skip, then come the clamp Error and the Result.
TEST_F(SaveImageTest, TakenNumbersAreSkippedAndTheirFilesKept) {
    std::ofstream(Saved("image_0001.mrc")) << "first";
    std::ofstream(Saved("image_0002.mrc")) << "second";
    Save();
    EXPECT_EQ(ReadText(Saved("image_0001.mrc")), "first");
    EXPECT_EQ(ReadText(Saved("image_0002.mrc")), "second");
    EXPECT_EQ(std::filesystem::file_size(Saved("image_0003.mrc")), 1024u + 12u);
    EXPECT_EQ(module.FilmNumber, 4);
    const auto rows = log.Rows();
    ASSERT_EQ(rows.size(), 3u);  // the pixel of 40000.7 is beyond 16 bits
    EXPECT_EQ(rows[0].channel, "SettingChange");
    EXPECT_EQ(rows[0].text, Saved("image_0001.mrc").string() + " exists. FilmNumber is advanced to 3.");
    EXPECT_EQ(rows[2].text, "Save image to " + Saved("image_0003.mrc").string());
}

// 9999 is saved and warned about in the Result channel. The next number is saved with five digits,
// warned about in the same way, and FilmNumber still advances, to 10001.
TEST_F(SaveImageTest, NumberNineThousandNineHundredNinetyNineWarnsAndTheNextHasFiveDigits) {
    module.FilmNumber = 9999;
    Save();
    EXPECT_TRUE(std::filesystem::exists(Saved("image_9999.mrc")));
    EXPECT_EQ(log.Rows().back().text, "FilmNumber must be less than 10000");
    EXPECT_EQ(log.Rows().back().channel, "Result");
    em.SetImage(image, 3, 2);  // the next acquisition
    Save();
    EXPECT_TRUE(std::filesystem::exists(Saved("image_10000.mrc")));
    EXPECT_EQ(log.Rows().back().text, "FilmNumber must be less than 10000");
    EXPECT_EQ(module.FilmNumber, 10001);
}

// Three saves from INT32_MAX - 1: the first two write 2147483646 and 2147483647. The test expects
// the "stays" Error exactly once, then an Error naming the existing last file with nothing saved.
// No file name may contain '-', which shows the number never wrapped to a negative one.
TEST_F(SaveImageTest, NumbersStopAtTheLargestIntInsteadOfWrapping) {
    module.FilmNumber = INT32_MAX - 1;
    for (int i = 0; i < 3; ++i) {
        em.SetImage(image, 3, 2);
        Save();
    }
    EXPECT_TRUE(std::filesystem::exists(Saved("image_2147483646.mrc")));
    EXPECT_TRUE(std::filesystem::exists(Saved("image_2147483647.mrc")));
    EXPECT_EQ(module.FilmNumber, INT32_MAX);
    const auto rows = log.Rows();
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(),
                      [](const RecordingLog::Row& row) {
                          return row.channel == "Error" &&
                                 row.text ==
                                     "FilmNumber 2147483647 is the largest there is and stays; the next "
                                     "image is not saved.";
                      }),
        1);
    for (const auto& entry : std::filesystem::directory_iterator(home.Path()))
        EXPECT_EQ(entry.path().filename().string().find('-'), std::string::npos) << entry.path();
    EXPECT_EQ(log.Rows().back().channel, "Error");
    EXPECT_EQ(log.Rows().back().text,
              Saved("image_2147483647.mrc").string() +
                  " exists and FilmNumber 2147483647 is the largest there is. The image "
                  "is not saved.");
}

// An empty image and an unopenable path each log their message and leave FilmNumber at 1, so the
// next save reuses the number.
TEST_F(SaveImageTest, FailuresKeepTheNumberAndLeaveNoFile) {
    em.SetImage({}, 0, 0);
    Save();
    EXPECT_EQ(log.Rows().back().text, "There isn't image to save");
    EXPECT_EQ(module.FilmNumber, 1);
    em.SetImage(image, 3, 2);

    std::strcpy(module.Folder, (home.Path() / "missing").c_str());
    Save();
    EXPECT_EQ(log.Rows().back().channel, "Error");
    EXPECT_EQ(log.Rows().back().text,
              "Failed to open " + (home.Path() / "missing" / "image_0001.mrc").string() + " to save");
    EXPECT_EQ(module.FilmNumber, 1);
}

// A 64x64 float image needs 1024 + 16384 bytes, beyond the 4096-byte file size limit set below.
// SIGXFSZ is ignored so that exceeding the limit makes the write fail instead of ending the
// process. Both the limit and the handler are restored right after Save, before any check runs.
TEST_F(SaveImageTest, AWriteCutShortLogsAnErrorRemovesTheFileAndKeepsTheNumber) {
    em.SetImage(std::vector<float>(64 * 64, 5.0f), 64, 64);
    module.Format = CFSaveImage::FormatFloat;
    // Files of this process may not grow beyond 4 KiB, so the pixel data cannot all be written.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(log.Rows().back().channel, "Error");
    EXPECT_EQ(log.Rows().back().text, "Failed to write image to " + Saved("image_0001.mrc").string());
    // The partly written file is removed and FilmNumber stays at 1.
    EXPECT_FALSE(std::filesystem::exists(Saved("image_0001.mrc")));
    EXPECT_EQ(module.FilmNumber, 1);
}

}  // namespace
