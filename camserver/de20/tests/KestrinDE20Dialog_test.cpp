// KestrinDE20's dialog without a DE server: its defaults, texts and rows, its settings file, the film-number
// spinner, the checks of its edits and the reference buttons' failure rows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "camserver/common/tests/support/FilmSpinner.h"
#include "camserver/de20/KestrinDE20Ids.h"
#include "platform/ui/AboutItem.h"
#include "platform/win/MessageBox.h"
#include "testsupport/camserver/KestrinDE20Fixture.h"

namespace {

// Reads the whole file as bytes; a missing file gives an empty vector.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(KestrinDE20Dialog, StartsWithItsDefaultsTextsAndRows) {
    KestrinDE20Fixture server;
    CKestrinDE20Dlg& d = server.Dialog();
    const std::pair<int, const char*> texts[] = {
        {IDC_DE_FRAMESPERSECOND, "25"},
        {IDC_DE_SUFFIX, "stack"},
        {IDC_DE_FILMNUMBER, "0"},
        {IDC_DE_EMREFEXPOSURE, "2"},
        {IDC_DE_TVREFEXPOSURE, "2"},
        {IDC_DE_GROUP_STATUS, "Staus"},
        {IDC_DE_TEMPERATURE, "Temperature"},
        {IDC_DE_EMDARK, "Update Dark Ref"},
        {IDC_DE_TVGAIN, "Update Gain Ref"},
    };
    // The dialog's own default texts, compared as they stand.
    for (const auto& [id, text] : texts) EXPECT_EQ(d.Controls.GetText(id), text) << id;
    for (int id :
         {IDC_DE_SAVEMOVIE, IDC_DE_CAMERAINSERTED, IDC_DE_CAMERACOOLED, IDC_DE_EMEXPORT, IDC_DE_TVEXPORT})
        EXPECT_FALSE(*d.Controls.GetCheck(id)) << id;
    for (ui::ComboBox* combo : {&d.EmCorrection, &d.TvCorrection}) {
        ASSERT_EQ(combo->GetCount(), 3);
        EXPECT_EQ(combo->GetLBText(0), "Uncorrected");
        EXPECT_EQ(combo->GetLBText(1), "Dark Subtracted");
        EXPECT_EQ(combo->GetLBText(2), "Dark and Gain Corrected");
        EXPECT_EQ(combo->GetCurSel(), 2);
    }
    EXPECT_EQ(d.EmCamera.GetCount(), 0);
    EXPECT_EQ(d.TvCamera.GetCount(), 0);
    {
        win::MessageBoxRecorder boxes;
        // The About item is expected under the window menu's about command, and choosing it shows
        // one message box with the program's caption.
        EXPECT_EQ(d.WindowMenu.FindItem("&About KestrinDE20..."), ui::kAboutCommand);
        ASSERT_TRUE(d.WindowMenu.ChooseByUser(ui::kAboutCommand));
        EXPECT_EQ(boxes.Shown().at(0).caption, "About KestrinDE20");
    }
    // CurrentValues reflects the combo selections; with no cameras listed, the camera index stays
    // 0.
    const DE20SettingsRecord values = d.CurrentValues();
    EXPECT_EQ(values.emCorrection, 2);
    EXPECT_EQ(values.tvCorrection, 2);
    EXPECT_EQ(values.emCameraIndex, 0);

    auto& list = d.Log.List();
    EXPECT_EQ(list.Columns(), (std::vector<std::string>{"Time", "IP", "Status", "Action"}));
    EXPECT_EQ(list.RowColour(0), ui::Rgb(255, 255, 255));
    EXPECT_EQ(list.RowColour(1), ui::Rgb(255, 255, 255));
    const std::vector<std::string> actions = server.RowActions();
    ASSERT_EQ(actions.size(), 7u);
    EXPECT_EQ(actions.back(), "Welcome! Kestrin is started.");
    EXPECT_EQ(list.GetRow(6)->at(2), "Success");
    // The camera's start-up and the listen threads' start-up rows come in either order.
    EXPECT_EQ(server.RowsStarting("Cannot reach the DE server at 127.0.0.1 (ports 1 and 1)").size(), 1u);
    EXPECT_EQ(server.RowsStarting("Failed to read the detector temperature").size(), 1u);
    EXPECT_EQ(server.RowsStarting("Listening on port: ").size(), 1u);
    EXPECT_EQ(server.RowsStarting("Listening on TV port: ").size(), 1u);
    // Each of the two listen threads, EM and TV, writes its own created row.
    EXPECT_EQ(server.RowsStarting("Listen thread is created.").size(), 2u);
}

TEST(KestrinDE20Dialog, LoadsItsSettingsAndSavesTheEditsOnClose) {
    KestrinDE20Fixture::Setup setup;
    // The fixture writes these values into the settings file before the dialog starts, so the
    // controls below show them after loading.
    setup.settings = [](DE20SettingsRecord& r) {
        r.framesPerSecond = 40;
        r.suffix = "movie";
        r.filmNumber = 12;
        r.tvCorrection = 1;
        r.emExportRefs = 1;
        r.tvRefExposure = 0.5f;
    };
    KestrinDE20Fixture server(setup);
    CKestrinDE20Dlg& d = server.Dialog();
    EXPECT_EQ(d.Controls.GetText(IDC_DE_FRAMESPERSECOND), "40");
    EXPECT_EQ(d.Controls.GetText(IDC_DE_SUFFIX), "movie");
    EXPECT_EQ(d.Controls.GetText(IDC_DE_TVREFEXPOSURE), "0.5");
    EXPECT_TRUE(*d.Controls.GetCheck(IDC_DE_EMEXPORT));
    EXPECT_EQ(d.TvCorrection.GetCurSel(), 1);
    auto& actions = server.Ui();
    std::string error;
    // Controls are addressed either by their numeric id as text, "1004", or by their caption,
    // "Save Movie".
    ASSERT_TRUE(actions.Set("1004", "60", &error)) << error;
    ASSERT_TRUE(actions.Set("Save Movie", "1", &error)) << error;
    ASSERT_TRUE(actions.Select("1037", "Uncorrected", &error)) << error;
    EXPECT_FALSE(actions.Select("1037", "Sharpened", &error));
    // Selecting a value that is not among the combo's entries fails, and so does selecting on an
    // id that is not a combo.
    EXPECT_FALSE(actions.Select("1019", "0", &error));
    // The film-number spinner: +1 lowers the number, -1 raises it, other steps change nothing.
    for (int delta : {1, 1, -1, 5}) ASSERT_TRUE(actions.Set("1006", std::to_string(delta), &error));
    EXPECT_EQ(d.Controls.GetText(IDC_DE_FILMNUMBER), "11");
    // Closing saves the edited values to DECameraSetting.dat in the fixture's folder.
    server.Close();
    const std::vector<uint8_t> bytes = FileBytes(server.File("DECameraSetting.dat"));
    ASSERT_EQ(bytes.size(), 1068u);
    DE20SettingsRecord saved;
    win::RecordReader reader(bytes);
    saved.Fields(reader);
    EXPECT_EQ(saved.framesPerSecond, 60);
    EXPECT_EQ(saved.suffix, "movie");
    EXPECT_EQ(saved.filmNumber, 11);
    EXPECT_EQ(saved.saveMovie, 1);
    EXPECT_EQ(saved.tvCorrection, 0);
    // EM correction was never touched, so the default of 2 is saved alongside the edits.
    EXPECT_EQ(saved.emCorrection, 2);
    EXPECT_EQ(saved.tvRefExposure, 0.5f);
}

// The film number, which nothing else uses, stops at the largest int and at zero with a row, as the K2
// server's does.
TEST(KestrinDE20Dialog, TheSpinnerStopsAtTheLargestFilmNumberAndAtZeroWithARow) {
    KestrinDE20Fixture server;
    // The shared helper drives the spinner to both ends and checks that each stop writes a row.
    ExpectFilmSpinnerStops(server.Dialog(), server.Ui(), IDC_DE_FILMNUMBER, "1006");
}

TEST(KestrinDE20Dialog, AnEditThatFailsItsCheckStopsTheCopyAndKeepsItsField) {
    KestrinDE20Fixture server;
    CKestrinDE20Dlg& d = server.Dialog();
    const struct {
        int id;
        std::string text;
        const char* message;
    } cases[] = {
        {IDC_DE_FRAMESPERSECOND, "0", "Please enter an integer between 1 and 100."},
        {IDC_DE_FRAMESPERSECOND, "", "Please enter an integer."},
        {IDC_DE_EMREFEXPOSURE, "2s", "Please enter a number."},
        {IDC_DE_SUFFIX, std::string(1024, 'x'), "Enter no more than 1023 characters."},
    };
    for (const auto& c : cases) {
        // Each case restores its field afterwards, so the next case starts from valid texts.
        const std::string before = *d.Controls.GetText(c.id);
        d.Controls.SetText(c.id, c.text);
        win::MessageBoxRecorder boxes;
        // A failing check stops UpdateData before any value is copied and shows exactly one
        // message box with the check's text.
        EXPECT_FALSE(d.UpdateData(true));
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, c.message);
        const DE20SettingsRecord values = d.CurrentValues();
        // None of the fields changed, including the ones checked before the bad one, which shows
        // the copy is all or nothing.
        EXPECT_EQ(values.framesPerSecond, 25);
        EXPECT_EQ(values.emRefExposure, 2.0f);
        EXPECT_EQ(values.suffix, "stack");
        d.Controls.SetText(c.id, before);
    }
    // With every field restored, the full copy succeeds again.
    EXPECT_TRUE(d.UpdateData(true));
}

TEST(KestrinDE20Dialog, ReferenceButtonsWithoutADEServerFailWithTheirRows) {
    KestrinDE20Fixture server;
    CKestrinDE20Dlg& d = server.Dialog();
    win::MessageBoxRecorder boxes;
    const std::pair<int, const char*> buttons[] = {{IDC_DE_EMDARK, "Failed to make EM dark reference."},
                                                   {IDC_DE_EMGAIN, "Failed to make EM gain reference."},
                                                   {IDC_DE_TVDARK, "Failed to make TV dark reference."},
                                                   {IDC_DE_TVGAIN, "Failed to make TV gain reference."}};
    // The boxes come while the acquisition runs: the button's caption then says it is busy.
    std::vector<std::string> captionsDuringBoxes;
    int pressed = 0;
    // The poster runs while each box is shown and records the pressed button's caption at that
    // moment.
    win::SetMessageBoxPoster([&](const std::string&, const std::string&) {
        captionsDuringBoxes.push_back(d.Controls.GetText(pressed).value_or(""));
    });
    for (const auto& [id, row] : buttons) {
        pressed = id;
        const std::string caption = d.Controls.GetText(id).value_or("");
        ASSERT_TRUE(d.Controls.Click(id));
        // The button starts its acquisition as a camera task, so the test waits for it before
        // reading rows and captions.
        d.WaitCameraTasks();
        // The newest row comes first, and it names the reference that failed.
        EXPECT_EQ(server.RowActions().front(), row);
        // Once the task ends, the caption reverts to its text from before the click.
        EXPECT_EQ(d.Controls.GetText(id), caption);
    }
    win::SetMessageBoxPoster(nullptr);
    // Two boxes per button across four buttons: the camera list fails, then the selection fails.
    EXPECT_EQ(captionsDuringBoxes, std::vector<std::string>(8, "Acquiring..."));
    ASSERT_EQ(boxes.Shown().size(), 8u);
    EXPECT_EQ(boxes.Shown()[0].text, "Unable to get list of available cameras");
    EXPECT_EQ(boxes.Shown()[1].text, "Unable to select camera.");
    // No reference reached Save, so the flat-field folder is never created.
    EXPECT_FALSE(std::filesystem::exists(server.File("DE_FlatField")));
}

}  // namespace
