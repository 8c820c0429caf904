#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "ctfserver/CtfSettings.h"
#include "ctfserver/OrvaneDlg.h"
#include "ctfserver/OrvaneIds.h"
#include "platform/ui/AboutItem.h"
#include "platform/win/MessageBox.h"
#include "support/OrvaneTest.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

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
    ASSERT_TRUE(SaveCtfSettings(folder.File("ctffind.dat"), s));
    auto bytes = ReadAll(folder.File("ctffind.dat"));
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(At<int32_t>(bytes, 0), 2);
    EXPECT_EQ(At<int32_t>(bytes, 4), 256);
    EXPECT_EQ(At<float>(bytes, 8), 2.7f);
    EXPECT_EQ(At<float>(bytes, 12), 40000.0f);
    EXPECT_EQ(At<float>(bytes, 16), 5000.0f);
    EXPECT_EQ(At<float>(bytes, 20), 300.0f);
    EXPECT_EQ(At<float>(bytes, 24), 59000.0f);
    EXPECT_EQ(At<float>(bytes, 28), 8.0f);
    EXPECT_EQ(At<float>(bytes, 32), 150.0f);
    EXPECT_EQ(At<float>(bytes, 36), 250.0f);
    EXPECT_EQ(At<float>(bytes, 40), 0.1f);
    EXPECT_EQ(At<int32_t>(bytes, 44), 6006);
    EXPECT_EQ(At<float>(bytes, 48), 5.0f);
    EXPECT_EQ(At<float>(bytes, 52), 5.0f);

    CtfSettings back;
    ASSERT_TRUE(LoadCtfSettings(folder.File("ctffind.dat"), &back));
    EXPECT_EQ(back.port, 6006);
    EXPECT_EQ(back.pixelSize, 5.0f);
    EXPECT_EQ(back.trimPercent, 5.0f);
}

TEST(CtfSettings, AShortFileFillsTheWholeFieldsItHolds) {
    TemporaryFolder folder;
    const int32_t head[3] = {8, 64, 0};
    std::ofstream(folder.File("short.dat"), std::ios::binary).write(reinterpret_cast<const char*>(head), 10);
    CtfSettings s;
    ASSERT_TRUE(LoadCtfSettings(folder.File("short.dat"), &s));
    EXPECT_EQ(s.binning, 8);
    EXPECT_EQ(s.tileSize, 64);
    EXPECT_EQ(s.cs, 2.12f);  // only 2 of its bytes were there
    EXPECT_EQ(s.port, 6000);
    EXPECT_FALSE(LoadCtfSettings(folder.File("missing.dat"), &s));
}

TEST(OrvaneSettings, DefaultsShownWithoutAFileAndTheEditsWrittenAtClose) {
    TemporaryFolder folder;
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    COrvaneDlg dialog(dispatcher,
                      {folder.File("ctffind.dat"), folder.File("bin"), std::nullopt, std::nullopt});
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

    dialog.Controls.SetText(IDC_BINNING, "2");
    dialog.Controls.SetText(IDC_TRIM, "12.5");
    bool closed = false;
    dialog.Closed = [&] { closed = true; };
    dialog.OnClose();
    EXPECT_TRUE(closed);
    auto bytes = ReadAll(folder.File("ctffind.dat"));
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(At<int32_t>(bytes, 0), 2);
    EXPECT_EQ(At<float>(bytes, 48), 12.5f);
}

TEST(OrvaneSettings, AFailedCheckStopsTheExchangeAtItsControl) {
    TemporaryFolder folder;
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    COrvaneDlg dialog(dispatcher,
                      {folder.File("ctffind.dat"), folder.File("bin"), std::nullopt, std::nullopt});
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
    dialog.Controls.SetText(IDC_PORT, "6001");
    dialog.Controls.SetText(IDC_TRIM, "50");
    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.Settings().port, 6001);
    EXPECT_EQ(dialog.Settings().trimPercent, 0.0f);
}

// With the port given on the command line the Port edit shows the port listened on, and the setting keeps
// its own value.
TEST(OrvaneSettings, TheCommandLinePortIsShownButNotWrittenAsTheSetting) {
    TemporaryFolder folder;
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    COrvaneDlg dialog(dispatcher,
                      {folder.File("ctffind.dat"), folder.File("bin"), std::nullopt, uint16_t{0}});
    win::MessageBoxRecorder recorder;
    dialog.OnInitDialog();
    uint16_t listening = 0;
    dialog.Listening = [&](uint16_t port) { listening = port; };
    dialog.OnStartServer();
    ASSERT_GT(listening, 0);
    EXPECT_EQ(dialog.Controls.GetText(IDC_PORT), std::to_string(listening));
    EXPECT_TRUE(dialog.UpdateData(true));
    dialog.UpdateData(false);
    EXPECT_EQ(dialog.Controls.GetText(IDC_PORT), std::to_string(listening));
    dialog.OnClose();
    auto bytes = ReadAll(folder.File("ctffind.dat"));
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(At<int32_t>(bytes, 44), 6000);
}

}  // namespace
