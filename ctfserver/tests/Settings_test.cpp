/*
 * Checks the settings record and its use by the dialog. A CtfSettings value is written to and read
 * back from a file of fourteen 4-byte fields (56 bytes), read field by field at fixed offsets.
 * Short and missing files are also loaded. SettingsDialog sets up a dialog over a settings file in
 * a fresh folder; the dialog loads that file in OnInitDialog and writes it back in OnClose. The
 * tests cover that round trip, the defaults shown when no file exists, how a range check stops
 * UpdateData(true), and a command-line port that is shown but not saved.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ctfserver/CtfSettings.h"
#include "ctfserver/OrvaneDlg.h"
#include "ctfserver/OrvaneIds.h"
#include "platform/ui/AboutItem.h"
#include "platform/win/MessageBox.h"
#include "platform/win/SettingsRecord.h"
#include "platform/win/SocketRecord.h"
#include "testsupport/OrvaneTest.h"

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, so a size
// check fails instead of reading past the end.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every field has a distinct value, so a swapped offset shows up. Ints sit at 0, 4 and 44 and
// floats elsewhere; 14 fields of 4 bytes give the 56.
TEST(CtfSettings, FourteenFieldsInFiftySixBytes) {
    TemporaryFolder folder;
    CtfSettings s;
    s.binning = 2;
    s.tileSize = 256;
    s.cs = 2.7f;
    s.dfMax = 40000;
    s.dfMin = 5000;
    s.ht = 300;
    s.mag = 59000;
    s.resMax = 8;
    s.resMin = 150;
    s.dfStep = 250;
    s.wgh = 0.1f;
    s.port = 6006;
    s.trimPercent = 5;
    s.pixelSize = 5.0f;
    ASSERT_TRUE(win::SaveSettingsRecord(folder.File("ctffind.dat"), s));
    auto bytes = ReadAll(folder.File("ctffind.dat"));
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 0), 2);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 4), 256);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 8), 2.7f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 12), 40000.0f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 16), 5000.0f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 20), 300.0f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 24), 59000.0f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 28), 8.0f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 32), 150.0f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 36), 250.0f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 40), 0.1f);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 44), 6006);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 48), 5.0f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 52), 5.0f);

    // Loading into a fresh object proves the last fields come back from the file and not from
    // construction.
    CtfSettings back;
    ASSERT_TRUE(win::LoadSettingsRecord(folder.File("ctffind.dat"), back));
    EXPECT_EQ(back.port, 6006);
    EXPECT_EQ(back.pixelSize, 5.0f);
    EXPECT_EQ(back.trimPercent, 5.0f);
}

// Ten bytes hold binning (0..3), tile size (4..7) and 2 bytes of Cs. The partial Cs field is
// ignored, so Cs and every later field keep the defaults of a fresh CtfSettings.
TEST(CtfSettings, AShortFileFillsTheWholeFieldsItHolds) {
    TemporaryFolder folder;
    const int32_t head[3] = {8, 64, 0};
    std::ofstream(folder.File("short.dat"), std::ios::binary).write(reinterpret_cast<const char*>(head), 10);
    CtfSettings s;
    ASSERT_TRUE(win::LoadSettingsRecord(folder.File("short.dat"), s));
    EXPECT_EQ(s.binning, 8);
    EXPECT_EQ(s.tileSize, 64);
    EXPECT_EQ(s.cs, 2.12f);  // only 2 of its bytes were there
    EXPECT_EQ(s.port, 6000);
    // A file that does not exist makes the load report failure.
    EXPECT_FALSE(win::LoadSettingsRecord(folder.File("missing.dat"), s));
}

// Orvane's dialog with its settings file "ctffind.dat" in a fresh folder, on this thread's dispatcher.
struct SettingsDialog {
    // The members are declared folder, dispatcher, dialog, so the first two already exist when the
    // dialog is built from them. Reordering them would hand the dialog unbuilt members.
    explicit SettingsDialog(std::optional<uint16_t> listenPort = std::nullopt)
        : dialog(dispatcher, {folder.File("ctffind.dat"), folder.File("bin"), std::nullopt, listenPort}) {
        dispatcher.BindToCurrentThread();
    }
    std::string File() const { return folder.File("ctffind.dat"); }

    TemporaryFolder folder;
    ui::Dispatcher dispatcher;
    COrvaneDlg dialog;
};

// Settings of every kind a file may hold: the defaults, typical values, and bounds of the checked edits. The
// fields in their order: binning, tile size, Cs, defocus max and min, HT, mag, resolution max and min,
// defocus step, amplitude contrast, port, trim, pixel size.
const CtfSettings kSettingsCases[] = {
    {},
    {1, 512, 2.7f, 50000, 2500.5f, 300, 59000, 3.5f, 45, 125.25f, 0.1f, 6010, 12.5f, 1.06f},
    {INT32_MIN, INT32_MAX, -0.001f, 1e+06f, 0, 80, 1.5e+06f, 1, 1000, 1, 0, 65535, 49, 1e-06f},
};

// Serializes through the same Fields visitor the record code uses, so the expected bytes follow
// the field order without a hand-written layout.
std::vector<uint8_t> BytesOf(CtfSettings settings) {
    win::RecordWriter writer;
    settings.Fields(writer);
    return writer.Bytes();
}

// A file's bytes come back unchanged when the dialog loads the file and saves it at close.
TEST(OrvaneSettings, AFileIsWrittenBackByteForByte) {
    for (const CtfSettings& settings : kSettingsCases) {
        SettingsDialog d;
        const std::vector<uint8_t> bytes = BytesOf(settings);
        ASSERT_EQ(bytes.size(), CtfSettings::kSize);
        std::ofstream(d.File(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        win::MessageBoxRecorder recorder;
        d.dialog.OnInitDialog();
        d.dialog.OnClose();
        EXPECT_TRUE(recorder.Shown().empty());
        EXPECT_EQ(ReadAll(d.File()), bytes) << "port " << settings.port;
    }
}

// With no file, the one expected box is the read failure, and the edits show the CtfSettings
// defaults.
TEST(OrvaneSettings, DefaultsShownWithoutAFileAndTheEditsWrittenAtClose) {
    SettingsDialog d;
    COrvaneDlg& dialog = d.dialog;
    win::MessageBoxRecorder recorder;
    dialog.OnInitDialog();
    auto boxes = recorder.Shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().text, "Failed to read setting file");
    // The system menu's About item.
    EXPECT_EQ(dialog.WindowMenu.FindItem("&About Orvane..."), ui::kAboutCommand);
    ASSERT_TRUE(dialog.WindowMenu.ChooseByUser(ui::kAboutCommand));
    EXPECT_EQ(recorder.Shown().back().caption, "About Orvane");
    EXPECT_EQ(dialog.Controls.GetText(IDC_BINNING), "4");
    EXPECT_EQ(dialog.Controls.GetText(IDC_CS), "2.12");
    EXPECT_EQ(dialog.Controls.GetText(IDC_DFMAX), "30000");
    EXPECT_EQ(dialog.Controls.GetText(IDC_PSIZE), "7.37");
    EXPECT_EQ(dialog.Controls.GetText(IDC_WGH), "0.07");
    EXPECT_EQ(dialog.Controls.GetText(IDC_PORT), "6000");
    EXPECT_EQ(dialog.Controls.GetText(IDC_HEADER), "");
    EXPECT_EQ(dialog.Grid.GetTextMatrix(0, 7), "Drift");
    EXPECT_EQ(dialog.Grid.GetColWidth(1), 1800);
    EXPECT_EQ(dialog.Grid.GetColAlignment(5), 6);

    // Only binning (offset 0) and trim (offset 48) are changed, and each lands at its own offset
    // in the saved file.
    dialog.Controls.SetText(IDC_BINNING, "2");
    dialog.Controls.SetText(IDC_TRIM, "12.5");
    bool closed = false;
    dialog.Closed = [&] { closed = true; };
    dialog.OnClose();
    EXPECT_TRUE(closed);
    auto bytes = ReadAll(d.File());
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 0), 2);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 48), 12.5f);
}

// Edits are taken in field order and the first failed check ends the exchange. Wgh 0.2 is stored,
// port 80 fails the 1024..65535 check with a box, and trim is never reached, so it stays 0 while
// port keeps 6000.
TEST(OrvaneSettings, AFailedCheckStopsTheExchangeAtItsControl) {
    SettingsDialog d;
    COrvaneDlg& dialog = d.dialog;
    dialog.OnInitDialog();
    win::MessageBoxRecorder recorder;
    dialog.Controls.SetText(IDC_WGH, "0.2");
    dialog.Controls.SetText(IDC_PORT, "80");
    dialog.Controls.SetText(IDC_TRIM, "3");
    EXPECT_FALSE(dialog.UpdateData(true));
    ASSERT_EQ(recorder.Shown().size(), 1u);
    EXPECT_EQ(recorder.Shown().back().text, "Please enter an integer between 1024 and 65535.");
    EXPECT_EQ(dialog.Settings().wgh, 0.2f);
    EXPECT_EQ(dialog.Settings().port, 6000);
    EXPECT_EQ(dialog.Settings().trimPercent, 0.0f);
    // Now port 6001 passes and is stored, but trim 50 fails its own check (49 is the bound used in
    // kSettingsCases), so trim again stays 0.
    dialog.Controls.SetText(IDC_PORT, "6001");
    dialog.Controls.SetText(IDC_TRIM, "50");
    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.Settings().port, 6001);
    EXPECT_EQ(dialog.Settings().trimPercent, 0.0f);
}

// With the port given on the command line the Port edit shows the port listened on, and the setting keeps
// its own value.
TEST(OrvaneSettings, TheCommandLinePortIsShownButNotWrittenAsTheSetting) {
    // Port 0 asks for an ephemeral port; Listening reports the port actually bound.
    SettingsDialog d(uint16_t{0});
    COrvaneDlg& dialog = d.dialog;
    win::MessageBoxRecorder recorder;
    dialog.OnInitDialog();
    uint16_t listening = 0;
    dialog.Listening = [&](uint16_t port) { listening = port; };
    dialog.OnStartServer();
    ASSERT_GT(listening, 0);
    EXPECT_EQ(dialog.Controls.GetText(IDC_PORT), std::to_string(listening));
    // An exchange in both directions must leave the edit showing the listening port. The port
    // field written at close (offset 44) is still the default 6000.
    EXPECT_TRUE(dialog.UpdateData(true));
    dialog.UpdateData(false);
    EXPECT_EQ(dialog.Controls.GetText(IDC_PORT), std::to_string(listening));
    dialog.OnClose();
    auto bytes = ReadAll(d.File());
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 44), 6000);
}

}  // namespace
