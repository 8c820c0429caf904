// The road of one acquisition against the virtual microscope's TEM and camera servers: flat-field
// references from a calibration, then the EM camera, flat field and display in sequence, the save, and the
// notice that a small CTF-find receiver gets; the saved file is read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mrc/mrc.h"
#include "protocol/ServerAddresses.h"
#include "support/VirtualRig.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFlatField.h"
#include "talmera4/core/FGlobal.h"
#include "talmera4/core/FSaveImage.h"
#include "talmera4/core/FShowImage.h"
#include "testsupport/NoticeReceiver.h"

namespace {

// Runs one acquisition end to end: each module runs to its end in turn on the rig's shared
// context, then the test checks the corrected pixels, the header statistics, the log rows, the
// notice and the file read back.
TEST(EmRoad, AcquireCorrectDisplaySaveAndAnnounce) {
    VirtualRig rig;
    NoticeReceiver receiver;
    CFGlobal global(rig.context);
    CFEMCam em(rig.context);
    CFFlatField flatField(rig.context);
    CFShowImage show(rig.context);
    CFSaveImage save(rig.context);
    rig.context.ClearFunctionTable();
    for (CFunction* module : std::initializer_list<CFunction*>{&global, &em, &flatField, &show, &save}) {
        EXPECT_FALSE(module->LoadSetting());  // no settings yet: defaults
    }
    EXPECT_EQ(TemIP.Get(), "127.0.0.1");
    EXPECT_EQ(CameraIP.Get(), "127.0.0.1");
    // The stage X of -20e-6 m and defocus of -1.5e-6 m reappear in the saved labels as "-20.00"
    // and "-1.5000" micrometres.
    rig.SetMicroscope(TEM_SET_STAGE_X, -20e-6);
    rig.SetMicroscope(TEM_SET_DEFOCUS, -1.5e-6);

    // Small counts keep the calibration that makes the references short; the wait allows up to
    // 120000 ms.
    flatField.NDark = 2;
    flatField.NBright = 3;
    ASSERT_TRUE(flatField.StartCalibration());
    ASSERT_TRUE(flatField.DoneEvent.Wait(120000));
    ASSERT_EQ(flatField.GainNx, 1024);
    ASSERT_EQ(flatField.DarkNy, 1024);

    std::strcpy(save.Folder, rig.home.Path().c_str());
    // The save module's notice is sent to the test's receiver port, so only this acquisition's
    // notice arrives there.
    save.ServerPort = receiver.port();
    // The window is cleared to 0 so that a nonzero pixel later proves the show module drew the
    // image.
    rig.context.SpectrumWindow.Fill(0);
    const size_t rowsBefore = rig.log.Rows().size();

    // The acquire sequence: each module starts after the one before it has signalled its end.
    ASSERT_TRUE(RunToEnd(em));
    // After the flat field runs, em.ReadImage() returns corrected pixels, so the raw ones must be
    // copied now.
    const std::vector<float> raw(em.ReadImage().Pixels(), em.ReadImage().Pixels() + 1024 * 1024);
    ASSERT_TRUE(RunToEnd(flatField));
    ASSERT_TRUE(RunToEnd(show));
    ASSERT_TRUE(RunToEnd(save));

    const EmImageReader image = em.ReadImage();
    const float* corrected = image.Pixels();
    // A stride of 997 samples about 1052 pixels spread over the whole image; the expected value is
    // computed in long double and rounded once to float, and the comparison is exact.
    for (size_t k = 0; k < raw.size(); k += 997) {
        const float expected = static_cast<float>((static_cast<long double>(raw[k]) - flatField.DarkRef[k]) *
                                                  flatField.GainRef[k]);
        ASSERT_EQ(corrected[k], expected) << k;
    }
    double sum = 0.0;
    // The extreme starting values make the first pixel replace both.
    float lo = 1e20f, hi = -1e20f;
    for (size_t k = 0; k < raw.size(); ++k) {
        sum += corrected[k];
        lo = std::min(lo, corrected[k]);
        hi = std::max(hi, corrected[k]);
    }
    EXPECT_EQ(image.Header().amin, lo);
    EXPECT_EQ(image.Header().amax, hi);
    EXPECT_NE(rig.context.SpectrumWindow.GetDataPixel(256, 256), 0);  // the image is shown

    const std::string path = (rig.home.Path() / "image_0001.mrc").string();
    const auto rows = rig.log.Rows();
    // Three rows: the acquire, the statistics and the save.
    ASSERT_EQ(rows.size(), rowsBefore + 3);
    EXPECT_EQ(rows[rowsBefore].text, "Acquire (1024 * 1024)");
    char measured[80];
    std::snprintf(measured, sizeof measured, "Mean,Min,Max: %8.2lf %8.0lf %8.0lf", sum / raw.size(),
                  static_cast<double>(lo), static_cast<double>(hi));
    // Only 22 characters are compared: "Mean,Min,Max: " is 14 and the %8.2lf mean is 8, so min and
    // max are not compared.
    EXPECT_EQ(rows[rowsBefore + 1].text.substr(0, 22), std::string(measured).substr(0, 22));
    EXPECT_EQ(rows[rowsBefore + 2].text, "Save image to " + path);
    // The first save takes number 0001, leaving the counter at 2.
    EXPECT_EQ(save.FilmNumber, 2);

    const auto notices = receiver.WaitFor(1);
    ASSERT_EQ(notices.size(), 1u);
    const CtfFindMessage notice = CtfFindMessage::Decode(notices[0].data());
    EXPECT_EQ(notice.Path(), path);
    EXPECT_EQ(notice.drift, 0.0);

    MRC file;
    ASSERT_EQ(file.open(path.c_str(), "rb"), 1);
    MRCHeader header;
    file.getHeader(&header);
    EXPECT_EQ(header.nx, 1024);
    EXPECT_EQ(header.ny, 1024);
    EXPECT_EQ(header.nz, 1);
    // MRC mode 1 is signed 16-bit pixels.
    EXPECT_EQ(header.mode, 1);
    EXPECT_EQ(header.amean, em.ReadImage().Header().amean);
    EXPECT_EQ(header.nlabl, 7);
    const char* labels[7] = {
        " HT(kv)................ 300",      " Mag................... 59000",
        " Focus(um).............  -1.5000", " Exp(ms)............... 500",
        " Spot.................. 5",        " Stage(x,y,z)(um)......   -20.00     0.00     0.00",
        " StageAngle(deg)....... 0.00"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(header.label[i], labels[i]) << i;
    std::vector<int16_t> pixels(raw.size());
    // read2DIm returns bytes read, 2 per 16-bit pixel.
    ASSERT_EQ(file.read2DIm(pixels.data()), static_cast<int>(raw.size() * 2));
    for (size_t k = 0; k < raw.size(); ++k) {
        // Each corrected float is truncated toward zero and clamped to the int16 range: 12.7 gives
        // 12, -3.9 gives -3 and 40000 gives 32767.
        ASSERT_EQ(pixels[k], static_cast<int16_t>(std::clamp(std::trunc(corrected[k]), -32768.0f, 32767.0f)))
            << k;
    }
    file.close();
    // A 1024-byte header plus 2 bytes for each of the 1048576 pixels.
    EXPECT_EQ(std::filesystem::file_size(path), 1024 + raw.size() * 2);
}

}  // namespace
