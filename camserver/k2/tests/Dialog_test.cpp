/*
 * Drives the K2 camera server's dialog through its controls without a camera: defaults and log
 * rows at start, the imaging-mode radios, the film-number spinner, the About item, refused edits,
 * the settings file's byte layout and short files, and TV dark and gain references taken with a
 * fake reference camera. Each test builds a Dialog on ephemeral loopback ports in a temporary
 * folder of its own; its destructor calls OnClose, and the settings tests read the file OnClose
 * writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "camserver/common/tests/support/FilmSpinner.h"
#include "camserver/k2/KestrinActions.h"
#include "camserver/k2/KestrinDlg.h"
#include "camserver/k2/KestrinIds.h"
#include "platform/ui/AboutItem.h"
#include "platform/win/MessageBox.h"
#include "platform/win/SettingsRecord.h"
#include "platform/win/SocketRecord.h"
#include "support/FakeReferenceCamera.h"
#include "testsupport/SyntheticImage.h"

namespace {

// A dialog on ephemeral ports without a camera, with a fake reference camera, in a folder of its own.
struct Dialog {
    Dialog() {
        CKestrinDlg::Options options;
        options.folder = folder.File("");
        options.server.address = "127.0.0.1";
        options.server.emPort = options.server.tvPort = 0;
        // Each acquisition gets a new fake camera over the same board, so a test sets the board's
        // level and grab count before it clicks.
        options.referenceCamera = [this] { return std::make_unique<FakeReferenceCamera>(board); };
        dialog = std::make_unique<CKestrinDlg>(options);
    }
    ~Dialog() { dialog->OnClose(); }
    std::vector<uint8_t> SettingsBytes() const {
        std::ifstream in(folder.File("K2CameraSetting.dat"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    TemporaryFolder folder;
    FakeReferenceCamera::Board board;
    std::unique_ptr<CKestrinDlg> dialog;
};

TEST(KestrinDialog, StartsWithItsDefaultsRowsAndTexts) {
    Dialog d;
    d.dialog->OnInitDialog();
    auto& c = d.dialog->Controls;
    EXPECT_EQ(c.GetText(IDC_TVEXPOSURE), "80");
    EXPECT_EQ(c.GetText(IDC_TVBINNING), "2");
    EXPECT_EQ(c.GetText(IDC_TVRIGHT), "1023");
    EXPECT_EQ(c.GetText(IDC_NDARK), "10");
    EXPECT_EQ(c.GetText(IDC_FRAMEEXPOSURE), "250");
    EXPECT_EQ(c.GetText(IDC_FILMNUMBER), "1");
    EXPECT_EQ(c.GetText(IDC_CTFFINDADDRESS), "127.0.0.1");
    EXPECT_EQ(c.GetText(IDC_CTFFINDPORT), "6006");
    EXPECT_TRUE(c.GetText(IDC_STACKPREFIX)->ends_with("/tmp_TalmeraDoseFragStack.mrc"));
    EXPECT_TRUE(*c.GetCheck(IDC_LINEAR));
    EXPECT_TRUE(*c.GetCheck(IDC_SENDSTACKNOTICE));
    EXPECT_TRUE(*c.GetCheck(IDC_ASYNC));
    EXPECT_FALSE(*c.GetCheck(IDC_EIGHTBIT));
    EXPECT_EQ(c.GetText(IDC_CENTROID), "Centriod");
    EXPECT_EQ(c.GetText(IDC_DOSEFRAGCENTROID), "DoseFragCentriod(");
    EXPECT_EQ(c.GetText(IDC_EIGHTBIT), "8bit )");
    // Three processing entries, the third one selected at start.
    EXPECT_EQ(d.dialog->Combo.GetCount(), 3);
    EXPECT_EQ(d.dialog->Combo.GetLBText(0), "0: User's Dark and Gain");
    EXPECT_EQ(d.dialog->Combo.GetCurSel(), 2);
    auto& list = d.dialog->Log.List();
    EXPECT_EQ(list.Columns(), (std::vector<std::string>{"Time", "IP", "Status", "Action"}));
    EXPECT_EQ(list.RowColour(0), ui::Rgb(240, 255, 240));
    EXPECT_EQ(list.RowColour(1), ui::Rgb(255, 255, 255));
    d.dialog->Server().EmPort();
    d.dialog->Server().TvPort();
    const int rows = list.GetCount();
    // Seven start rows, the last being the welcome with the loopback address.
    ASSERT_EQ(rows, 7);
    EXPECT_EQ(list.GetRow(rows - 1)->at(3), "Welcome! Kestrin is started.");
    EXPECT_EQ(list.GetRow(rows - 1)->at(1), "127.0.0.1");
}

TEST(KestrinDialog, TheModeComesFromTheRadiosTheLastCheckedWinning) {
    Dialog d;
    d.dialog->OnInitDialog();
    KestrinActions actions(*d.dialog);
    std::string error;
    const struct {
        const char* radio;
        int mode;
    } cases[] = {
        {"Counting", 2}, {"Centriod", 3}, {"DoseFragCounting", 4}, {"DoseFragCentriod(", 5}, {"Linear", 1}};
    for (auto c : cases) {
        // Each press makes that radio the checked one, so Linear, pressed last, gives mode 1 again
        // after 5.
        ASSERT_TRUE(actions.Press(c.radio, &error)) << error;
        EXPECT_EQ(d.dialog->GetImagingMode(), c.mode);
    }
}

TEST(KestrinDialog, TheSpinnerStepsTheFilmNumberTheWrongWayRound) {
    Dialog d;
    d.dialog->OnInitDialog();
    KestrinActions actions(*d.dialog);
    std::string error;
    // A step of +1 lowers the number from 1 to 0; two steps of -1 raise it to 2, and a step of 5
    // leaves it at 2.
    ASSERT_TRUE(actions.Set("1034", "1", &error)) << error;
    EXPECT_EQ(d.dialog->Controls.GetText(IDC_FILMNUMBER), "0");
    ASSERT_TRUE(actions.Set("1034", "-1", &error));
    ASSERT_TRUE(actions.Set("1034", "-1", &error));
    EXPECT_EQ(d.dialog->Controls.GetText(IDC_FILMNUMBER), "2");
    ASSERT_TRUE(actions.Set("1034", "5", &error));
    EXPECT_EQ(d.dialog->Controls.GetText(IDC_FILMNUMBER), "2");
}

// The film number stops at the largest int and at zero with a row, never wrapping; the stack requests with
// such numbers are in Stacks_itest.
TEST(KestrinDialog, TheSpinnerStopsAtTheLargestFilmNumberAndAtZeroWithARow) {
    Dialog d;
    d.dialog->OnInitDialog();
    KestrinActions actions(*d.dialog);
    ExpectFilmSpinnerStops(*d.dialog, actions, IDC_FILMNUMBER, "1034");
}

TEST(KestrinDialog, TheSystemMenusAboutItemShowsTheAboutBox) {
    Dialog d;
    d.dialog->OnInitDialog();
    win::MessageBoxRecorder boxes;
    // The About item sits in the window menu under the About command id; choosing it shows exactly
    // one box.
    EXPECT_EQ(d.dialog->WindowMenu.FindItem("&About Kestrin..."), ui::kAboutCommand);
    ASSERT_TRUE(d.dialog->WindowMenu.ChooseByUser(ui::kAboutCommand));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "About Kestrin");
}

TEST(KestrinDialog, BadEditsAreRefusedWithAMessageAndKeepTheField) {
    Dialog d;
    d.dialog->OnInitDialog();
    win::MessageBoxRecorder boxes;
    const std::string longAddress(128, '1');
    const struct {
        int id;
        std::string text;
        const char* message;
    } cases[] = {{IDC_TVEXPOSURE, "fast", "Please enter an integer."},
                 {IDC_CTFFINDPORT, "0", "Please enter an integer between 1 and 65535."},
                 {IDC_CTFFINDPORT, "70000", "Please enter an integer between 1 and 65535."},
                 {IDC_CTFFINDADDRESS, longAddress, "Enter no more than 127 characters."}};
    for (const auto& c : cases) {
        d.dialog->Controls.SetText(c.id, c.text);
        // UpdateData(true) refuses the text and shows the message.
        EXPECT_FALSE(d.dialog->UpdateData(true));
        EXPECT_EQ(boxes.Shown().back().text, c.message);
        // The listen threads read the fields as they were.
        const ServerSettingsRecord values = d.dialog->CurrentValues();
        EXPECT_EQ(values.tvExposureMs, 80);
        EXPECT_EQ(values.ctfFindPort, 6006);
        EXPECT_EQ(values.ctfFindAddress, "127.0.0.1");
        // Puts the kept field values back into the controls before the next case.
        d.dialog->UpdateData(false);
    }
}

// The 1208 bytes of the first fields, then the largest stack in MiB.
TEST(KestrinSettings, TheFileIs1212BytesFieldByField) {
    Dialog d;
    d.dialog->OnInitDialog();
    auto& c = d.dialog->Controls;
    c.SetText(IDC_STACKPREFIX, "/data/stack_");
    c.SetText(IDC_FILMNUMBER, "42");
    c.SetText(IDC_CTFFINDPORT, "65535");
    c.SetCheck(IDC_EIGHTBIT, true);
    c.SetCheck(IDC_DOSEFRAGCENTROID, true);
    // Entry 0 of the combo is stored as tvProcessing 0 and the dose-fragment centroid radio as
    // imaging mode 5.
    d.dialog->Combo.SelectByUser(0);
    d.dialog->OnClose();
    const auto bytes = d.SettingsBytes();
    // 1208 bytes of the first fields plus the int32 of the largest stack.
    ASSERT_EQ(bytes.size(), 1212u);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 0), 80);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 12), 1023);  // tvRight before tvTop
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 32), 0);     // tvProcessing
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 36), 5);     // imagingMode
    // The prefix field runs 1024 bytes from 44, so the film number follows at 1068.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 44)), "/data/stack_");
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 1068), 42);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 1072), 1);
    // The address field runs from 1076 to the port at 1204, 128 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1076)), "127.0.0.1");
    EXPECT_EQ(platform::getField<uint16_t>(bytes.data(), 1204), 65535);
    EXPECT_EQ(bytes[1206], 1);
    EXPECT_EQ(bytes[1207], 1);
    // 16384 is the default largest stack; the dialog does not set it.
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 1208), 16384);
}

// A file of the first fields only, as earlier programs wrote it, keeps the default largest stack.
TEST(KestrinSettings, AFileOfTheFirstFieldsKeepsTheDefaultLargestStack) {
    TemporaryFolder folder;
    ServerSettingsRecord record;
    record.filmNumber = 9;
    record.largestStackMiB = 5;
    ASSERT_TRUE(win::SaveSettingsRecord(folder.File("full.dat"), record));
    std::ifstream in(folder.File("full.dat"), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 1212u);
    // Only the first 1208 bytes: the largest-stack field is absent, so loading keeps the record's
    // default instead of the saved 5.
    std::ofstream(folder.File("old.dat"), std::ios::binary).write(bytes.data(), 1208);
    ServerSettingsRecord loaded;
    ASSERT_TRUE(win::LoadSettingsRecord(folder.File("old.dat"), loaded));
    EXPECT_EQ(loaded.filmNumber, 9);
    EXPECT_EQ(loaded.largestStackMiB, 16384);
}

TEST(KestrinSettings, AShortFileFillsTheFieldsItHolds) {
    TemporaryFolder folder;
    ServerSettingsRecord record;
    record.stackPrefix = std::string(1024, 'p');  // written cut to 1023
    record.filmNumber = 7;
    ASSERT_TRUE(win::SaveSettingsRecord(folder.File("full.dat"), record));
    std::ifstream in(folder.File("full.dat"), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // 44 + 1023 is the prefix field's last byte, where the NUL was written.
    bytes[44 + 1023] = 'q';  // a prefix without its NUL runs to the field's end
    // 1070 bytes end two bytes into the film number at 1068, so that field keeps its preset 99
    // while the whole prefix is read.
    std::ofstream(folder.File("short.dat"), std::ios::binary).write(bytes.data(), 1070);
    ServerSettingsRecord loaded;
    loaded.filmNumber = 99;
    ASSERT_TRUE(win::LoadSettingsRecord(folder.File("short.dat"), loaded));
    std::string expected(1023, 'p');
    expected.push_back('q');
    EXPECT_EQ(loaded.stackPrefix, expected);
    EXPECT_EQ(loaded.filmNumber, 99);  // cut in the middle: kept
    EXPECT_EQ(loaded.ctfFindAddress, "127.0.0.1");
}

}  // namespace

namespace {

// A started dialog with a small reference area.
struct ReferenceDialog : Dialog {
    ReferenceDialog() {
        dialog->OnInitDialog();
        auto& c = dialog->Controls;
        // The area 0..63 by 0..31 is 64 x 32 pixels, 32 x 16 at the default binning 2; three dark
        // and four bright frames.
        c.SetText(IDC_TVRIGHT, "63");
        c.SetText(IDC_TVBOTTOM, "31");
        c.SetText(IDC_NDARK, "3");
        c.SetText(IDC_NBRIGHT, "4");
    }
    std::vector<std::string> Actions() {
        // Newest row first.
        std::vector<std::string> actions;
        for (int i = dialog->Log.List().GetCount() - 1; i >= 0; --i)
            actions.push_back(dialog->Log.List().GetRow(i)->at(3));
        return actions;
    }
    bool Logged(const std::string& text) {
        const auto all = Actions();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
};

TEST(KestrinReferences, DarkThenGainAreTakenSavedAndUsed) {
    ReferenceDialog d;
    win::MessageBoxRecorder boxes;
    d.board.level = 10.0f;
    ASSERT_TRUE(d.dialog->Controls.Click(IDC_ACQUIREDARK));
    d.dialog->WaitReferences();
    // Only the start of the first message box's text is compared.
    EXPECT_EQ(boxes.Shown().at(0).text.substr(0, 47), "1) Stop any active TV view and image acquisitio");
    // One grab per dark frame.
    EXPECT_EQ(d.board.grabbed, 3);
    EXPECT_TRUE(d.Logged("# 2:"));
    EXPECT_TRUE(d.Logged("Dark   Mean,Min,Max :   10.00   10.00   10.00"));
    EXPECT_TRUE(d.Logged("Done. Current Dark Reference is updated."));
    std::string why;
    const auto dark = LoadTvReference(d.folder.File("K2TVDarkRef.mrc"), &why);
    ASSERT_TRUE(dark) << why;
    EXPECT_EQ(dark->width, 32);  // binning 2 of 64 x 32
    EXPECT_EQ(dark->height, 16);

    d.board.level = 30.0f;
    ASSERT_TRUE(d.dialog->Controls.Click(IDC_ACQUIREGAIN));
    d.dialog->WaitReferences();
    // Four bright grabs on top of the three dark ones.
    EXPECT_EQ(d.board.grabbed, 7);
    // b = 30 - 10 = 20 at every pixel, so each gain is 20 / 20 = 1.
    EXPECT_TRUE(d.Logged("1) Bright Mean,Min,Max :   20.00   20.00   20.00"));
    EXPECT_TRUE(d.Logged("2) Gain   Mean,Min,Max :  1.0000  1.0000  1.0000"));
    const auto references = d.dialog->References();
    ASSERT_TRUE(references.gain);
    EXPECT_EQ(references.gain->pixels, std::vector<float>(32 * 16, 1.0f));
    EXPECT_TRUE(LoadTvReference(d.folder.File("K2TVGainRef.mrc"), &why));
}

TEST(KestrinReferences, ABrokenFileIsNamedWithItsReason) {
    Dialog d;
    // Five bytes, shorter than an MRC header, so LoadTvReference reports "no header" and no gain
    // is kept.
    std::ofstream(d.folder.File("K2TVGainRef.mrc")) << "short";
    d.dialog->OnInitDialog();
    auto& list = d.dialog->Log.List();
    std::vector<std::string> actions;
    for (int i = 0; i < list.GetCount(); ++i) actions.push_back(list.GetRow(i)->at(3));
    EXPECT_NE(std::find(actions.begin(), actions.end(), "K2TVGainRef.mrc: no header"), actions.end());
    EXPECT_FALSE(d.dialog->References().gain);
}

TEST(KestrinReferences, FailuresLeaveARowAndNoReference) {
    ReferenceDialog d;
    // With one grab allowed the second dark frame fails, and no dark is set in memory or saved.
    d.board.grabs = 1;  // the second frame does not come
    d.dialog->Controls.Click(IDC_ACQUIREDARK);
    d.dialog->WaitReferences();
    EXPECT_TRUE(d.Logged("Failed to grab frame 1")) << testing::PrintToString(d.Actions());
    EXPECT_FALSE(d.dialog->References().dark);
    EXPECT_FALSE(std::filesystem::exists(d.folder.File("K2TVDarkRef.mrc")));

    // A count of 0 is refused before any frame is grabbed.
    d.dialog->Controls.SetText(IDC_NDARK, "0");
    d.dialog->Controls.Click(IDC_ACQUIREDARK);
    d.dialog->WaitReferences();
    EXPECT_TRUE(
        d.Logged("References need frames: counts and Bin above 0 and an area of at least one binned pixel"));

    // A gain of another size than the dark in memory.
    d.board.grabs = 1000;
    d.dialog->Controls.SetText(IDC_NDARK, "1");
    d.dialog->Controls.Click(IDC_ACQUIREDARK);
    d.dialog->WaitReferences();
    ASSERT_TRUE(d.dialog->References().dark);
    // Binning 1 makes the gain area 64 x 32 against the 32 x 16 dark, so the gain is refused.
    d.dialog->Controls.SetText(IDC_TVBINNING, "1");
    d.dialog->Controls.Click(IDC_ACQUIREGAIN);
    d.dialog->WaitReferences();
    EXPECT_TRUE(d.Logged("Gain reference: the area gives 64*32, the dark reference is 32*16"));
    EXPECT_FALSE(d.dialog->References().gain);
}

}  // namespace
