/*
 * Builds and runs the DE-20 server's dialog. The constructor registers every control with its
 * caption and handler. OnInitDialog starts the listen threads and posts Start to the camera tasks'
 * thread, and Start opens the server once the camera and settings are ready. fields_, guarded by
 * fieldsMutex_, is the state they share: UpdateData moves it between fields and controls,
 * CurrentValues refreshes it for the listen threads, and LoadSettings and SaveSettings move its
 * record to and from the settings file. Button work that needs the camera is posted to tasks_,
 * each piece inside one camera transaction begun with camera_.Begin.
 */
#include "camserver/de20/KestrinDE20Dlg.h"

#include <cstdint>

#include "camserver/common/DialogFields.h"
#include "camserver/common/FilmNumber.h"
#include "camserver/de20/KestrinDE20Ids.h"
#include "platform/ui/AboutItem.h"
#include "platform/ui/DialogEdits.h"
#include "platform/win/FormatText.h"
#include "platform/win/SettingsRecord.h"

namespace {

constexpr const char* kCorrectionTexts[] = {"Uncorrected", "Dark Subtracted", "Dark and Gain Corrected"};
// The index into kCorrectionTexts is the value stored in emCorrection and tvCorrection; 2 starts
// both lists on "Dark and Gain Corrected".
constexpr int kDefaultCorrection = 2;

// An edit read into an int32 field of the record through a member pointer and bounded by min and
// max; the film number takes the whole int32 range, so only the parse limits it.
struct IntegerEdit {
    int id;
    int32_t DE20SettingsRecord::*field;
    long min, max;
};
constexpr IntegerEdit kIntegerEdits[] = {
    {IDC_DE_FRAMESPERSECOND, &DE20SettingsRecord::framesPerSecond, 1, 100},
    {IDC_DE_FILMNUMBER, &DE20SettingsRecord::filmNumber, INT32_MIN, INT32_MAX},
};

// An edit read into a float field of the record, with no range of its own.
struct FloatEdit {
    int id;
    float DE20SettingsRecord::*field;
};
constexpr FloatEdit kFloatEdits[] = {{IDC_DE_EMREFEXPOSURE, &DE20SettingsRecord::emRefExposure},
                                     {IDC_DE_TVREFEXPOSURE, &DE20SettingsRecord::tvRefExposure}};

// A check box stored in the record as 1 when checked and 0 otherwise.
struct RecordCheckBox {
    int id;
    int32_t DE20SettingsRecord::*field;
};
constexpr RecordCheckBox kCheckBoxes[] = {{IDC_DE_SAVEMOVIE, &DE20SettingsRecord::saveMovie},
                                          {IDC_DE_EMEXPORT, &DE20SettingsRecord::emExportRefs},
                                          {IDC_DE_TVEXPORT, &DE20SettingsRecord::tvExportRefs}};

// em picks the EM or the TV camera's index, exposure and export flag; dark picks the dark or the
// gain reference; made, saved and failed are the log lines for the outcomes.
struct ReferenceButton {
    int id;
    bool em;
    bool dark;
    const char* made;
    const char* saved;
    const char* failed;
};
// The reference buttons' captions, and a reference button's caption while its acquisition runs.
constexpr const char* kDarkCaption = "Update Dark Ref";
constexpr const char* kGainCaption = "Update Gain Ref";
constexpr const char* kAcquiringCaption = "Acquiring...";
// OnReference looks a button up by id, so the order here does not matter.
constexpr ReferenceButton kReferenceButtons[] = {
    {IDC_DE_EMDARK, true, true, "EM dark reference was made.",
     "EM Dark reference Saved: ", "Failed to make EM dark reference."},
    {IDC_DE_EMGAIN, true, false, "EM gain reference was made.",
     "EM Gain reference Saved: ", "Failed to make EM gain reference."},
    {IDC_DE_TVDARK, false, true, "TV dark reference was made.",
     "TV Dark reference Saved: ", "Failed to make TV dark reference."},
    {IDC_DE_TVGAIN, false, false, "TV gain reference was made.",
     "TV Gain reference Saved: ", "Failed to make TV gain reference."},
};

// Replaces every entry, so calling it again on a reconnect leaves no stale names.
void FillCombo(ui::ComboBox& combo, const std::vector<std::string>& texts, int selection) {
    combo.ResetContent();
    for (size_t i = 0; i < texts.size(); ++i) combo.InsertString(static_cast<int>(i), texts[i]);
    combo.SetCurSel(selection);
}

}  // namespace

// options_ is declared before server_, so options_.server is already the moved-in value when
// server_ reads it; server_ gets CurrentValues as the way its threads read the fields.
CKestrinDE20Dlg::CKestrinDE20Dlg(Options options)
    : options_(std::move(options)),
      server_(
          Log, camera_, [this] { return CurrentValues(); }, options_.server) {
    using ui::ControlKind;
    // Set before any transaction, since Start posts the first camera work only from OnInitDialog.
    camera_.Endpoint = options_.endpoint;
    camera_.Report = [this](const std::string& line) { AddLog(line); };
    for (int id : {IDC_DE_FRAMESPERSECOND, IDC_DE_FILMNUMBER, IDC_DE_SUFFIX, IDC_DE_EMREFEXPOSURE,
                   IDC_DE_TVREFEXPOSURE})
        Controls.Add(id, ControlKind::Edit, "");
    // The two export boxes share one caption and are told apart by id.
    const std::pair<int, const char*> checkBoxes[] = {{IDC_DE_SAVEMOVIE, "Save Movie"},
                                                      {IDC_DE_CAMERAINSERTED, "Camera Inserted"},
                                                      {IDC_DE_CAMERACOOLED, "Camera Cooled"},
                                                      {IDC_DE_EMEXPORT, "Export Dark/Gain Ref"},
                                                      {IDC_DE_TVEXPORT, "Export Dark/Gain Ref"}};
    for (const auto& [id, text] : checkBoxes) Controls.Add(id, ControlKind::CheckBox, text);
    const std::pair<int, const char*> buttons[] = {{IDC_DE_TEMPERATURE, "Temperature"},
                                                   {IDC_DE_EMDARK, kDarkCaption},
                                                   {IDC_DE_EMGAIN, kGainCaption},
                                                   {IDC_DE_TVDARK, kDarkCaption},
                                                   {IDC_DE_TVGAIN, kGainCaption}};
    for (const auto& [id, text] : buttons) Controls.Add(id, ControlKind::Button, text);
    Controls.Add(IDC_DE_FILMSPIN, ControlKind::UpDown, "");
    const std::pair<int, const char*> labels[] = {
        {IDC_DE_GROUP_IMAGING, "Imaging Setting"},
        {IDC_DE_GROUP_LIVE, "Live View Setting"},
        {IDC_DE_GROUP_STATUS, "Staus"},
        {IDC_DE_LABEL_EMCAMERA, "EM Camera"},
        {IDC_DE_LABEL_EMCORRECTION, "Correction:"},
        {IDC_DE_LABEL_EMSEC, "sec"},
        {IDC_DE_LABEL_FRAMESPERSECOND, "Frame/second:"},
        {IDC_DE_LABEL_SUFFIX, "Suffix:"},
        {IDC_DE_LABEL_FILMNUMBER, "Film Num:"},
        {IDC_DE_LABEL_TVCAMERA, "TV Camera"},
        {IDC_DE_LABEL_TVCORRECTION, "Correction:"},
        {IDC_DE_LABEL_TVSEC, "sec"},
    };
    for (const auto& [id, text] : labels) Controls.Add(id, ControlKind::Static, text);
    Controls.OnDeltaPos(IDC_DE_FILMSPIN, [this](int delta) { OnFilmSpin(delta); });
    // A click on Save Movie reads the controls into the fields at once, with the usual message box
    // if an edit fails its check.
    Controls.OnClicked(IDC_DE_SAVEMOVIE, [this] { UpdateData(true); });
    Controls.OnClicked(IDC_DE_CAMERAINSERTED, [this] { OnCameraInserted(); });
    Controls.OnClicked(IDC_DE_CAMERACOOLED, [this] { OnCameraCooled(); });
    Controls.OnClicked(IDC_DE_TEMPERATURE, [this] { OnTemperature(); });
    for (const ReferenceButton& button : kReferenceButtons)
        Controls.OnClicked(button.id, [this, id = button.id] { OnReference(id); });
    for (const auto& [id, combo] : Combos()) combo->OnSelectionChange([this](int) { UpdateData(true); });
}

CKestrinDE20Dlg::~CKestrinDE20Dlg() {
    // The tasks stop first so no posted work, which uses camera_ and Controls, runs while the
    // dialog is torn down; Close gets no callback, so this path saves no settings.
    tasks_.Stop();
    server_.Close(nullptr);
}

std::map<int, ui::ComboBox*> CKestrinDE20Dlg::Combos() {
    return {{IDC_DE_EMCAMERA, &EmCamera},
            {IDC_DE_TVCAMERA, &TvCamera},
            {IDC_DE_EMCORRECTION, &EmCorrection},
            {IDC_DE_TVCORRECTION, &TvCorrection}};
}

void CKestrinDE20Dlg::OnInitDialog() {
    ui::AddAboutItem(WindowMenu, "&About KestrinDE20...", "About KestrinDE20", "KestrinDE20, Version 1.0");
    Log.AddRow(ServerLog::kOwnAddress, "Success", "Welcome! Kestrin is started.");
    // The fields reach the controls before the listen threads start, so CurrentValues reads a
    // filled dialog.
    UpdateData(false);
    server_.Start(startupLock_);
    // The start-up camera work runs on the tasks' thread, so the user-interface thread does not
    // wait for the DE server.
    tasks_.Post([this] { Start(); });
}

void CKestrinDE20Dlg::Start() {
    {
        // One transaction covers the connect, the status and the temperature; it ends with the
        // block, before the settings are loaded.
        auto t = camera_.Begin();
        const std::vector<std::string> names = camera_.ConnectCamera(t);
        FillCombo(EmCamera, names, 0);
        FillCombo(TvCamera, names, 0);
        const std::vector<std::string> corrections(std::begin(kCorrectionTexts), std::end(kCorrectionTexts));
        FillCombo(EmCorrection, corrections, kDefaultCorrection);
        FillCombo(TvCorrection, corrections, kDefaultCorrection);
        // The status is the EM camera's; without a camera it reads as neither inserted nor cooled.
        const bool chosen = !names.empty() && camera_.ChooseCamera(t, 0);
        {
            std::lock_guard lock(fieldsMutex_);
            // This parses as (chosen && inserted) ? 1 : 0; IsCameraInserted is not called when no
            // camera was chosen.
            fields_.cameraInserted = chosen && camera_.IsCameraInserted(t) ? 1 : 0;
            fields_.cameraCooled = chosen && camera_.IsCameraCooled(t) ? 1 : 0;
        }
        ReportTemperature(t);
    }
    // Loaded only after the combo boxes are filled, so the stored indices select entries that
    // exist.
    LoadSettings();
    emGain_.SetName("EM_Gain.mrc");
    emDark_.SetName("EM_Dark.mrc");
    tvGain_.SetName("TV_Gain.mrc");
    tvDark_.SetName("TV_Dark.mrc");
    // Last, so requests are served only once the camera is connected and the settings are in the
    // fields.
    server_.Open();
}

void CKestrinDE20Dlg::OnClose() {
    // The callback runs after both listen threads have ended: the tasks stop, then the settings
    // are saved, so no request changes the fields mid-save.
    server_.Close([this] {
        tasks_.Stop();
        SaveSettings();
    });
    if (Closed) Closed();
}

// Returns the first failing edit's message, or nothing; the check boxes and combo boxes are read
// only when no strict stop happened first.
std::optional<std::string> CKestrinDE20Dlg::ReadControls(Fields& fields, bool strict) const {
    std::optional<std::string> failed;
    DE20SettingsRecord& record = fields.record;
    // Strict, the reading stops at the first edit that fails its check; otherwise that edit keeps its field.
    const auto stop = [&](std::optional<std::string> message) {
        // Only the first message is kept, so a later failure in non-strict mode does not replace
        // it.
        if (!failed) failed = std::move(message);
        return strict && failed;
    };
    // A control with no text reads as an empty string and goes through the same check.
    const auto text = [this](int id) { return Controls.GetText(id).value_or(""); };
    for (const auto& edit : kIntegerEdits) {
        if (stop(ui::ReadIntegerEdit(text(edit.id), edit.min, edit.max, record.*edit.field))) return failed;
    }
    for (const auto& edit : kFloatEdits) {
        if (stop(ui::ReadFloatEdit(text(edit.id), record.*edit.field))) return failed;
    }
    // The suffix is capped at one less than the field's byte count.
    if (stop(ui::ReadTextEdit(text(IDC_DE_SUFFIX), DE20SettingsRecord::kSuffixBytes - 1, record.suffix)))
        return failed;
    // A box whose state cannot be read counts as unchecked, 0.
    for (const auto& box : kCheckBoxes) record.*box.field = Controls.GetCheck(box.id).value_or(false) ? 1 : 0;
    fields.cameraInserted = Controls.GetCheck(IDC_DE_CAMERAINSERTED).value_or(false) ? 1 : 0;
    fields.cameraCooled = Controls.GetCheck(IDC_DE_CAMERACOOLED).value_or(false) ? 1 : 0;
    // A combo box without entries (no DE server at start) keeps its field.
    const std::pair<const ui::ComboBox*, int32_t DE20SettingsRecord::*> combos[] = {
        {&EmCamera, &DE20SettingsRecord::emCameraIndex},
        {&TvCamera, &DE20SettingsRecord::tvCameraIndex},
        {&EmCorrection, &DE20SettingsRecord::emCorrection},
        {&TvCorrection, &DE20SettingsRecord::tvCorrection}};
    for (const auto& [combo, field] : combos) {
        // GetCurSel is -1 when nothing is selected; e.g. with no camera names, emCameraIndex keeps
        // its loaded value.
        if (combo->GetCurSel() >= 0) record.*field = combo->GetCurSel();
    }
    return failed;
}

void CKestrinDE20Dlg::ShowFields(const Fields& fields) {
    const DE20SettingsRecord& record = fields.record;
    // Integer fields go out as plain decimal text, the form ReadIntegerEdit reads back.
    for (const auto& edit : kIntegerEdits) Controls.SetText(edit.id, std::to_string(record.*edit.field));
    for (const auto& edit : kFloatEdits) Controls.SetText(edit.id, ui::FloatEditText(record.*edit.field));
    Controls.SetText(IDC_DE_SUFFIX, record.suffix);
    for (const auto& box : kCheckBoxes) Controls.SetCheck(box.id, record.*box.field != 0);
    Controls.SetCheck(IDC_DE_CAMERAINSERTED, fields.cameraInserted != 0);
    Controls.SetCheck(IDC_DE_CAMERACOOLED, fields.cameraCooled != 0);
    EmCamera.SetCurSel(record.emCameraIndex);
    TvCamera.SetCurSel(record.tvCameraIndex);
    EmCorrection.SetCurSel(record.emCorrection);
    TvCorrection.SetCurSel(record.tvCorrection);
}

bool CKestrinDE20Dlg::UpdateData(bool saveAndValidate) {
    // The mutex is handed over with the fields, so the exchange and the listen threads' reads do
    // not overlap.
    return ExchangeDialogFields(
        fieldsMutex_, fields_, saveAndValidate, [this](const Fields& fields) { ShowFields(fields); },
        [this](Fields& fields, bool strict) { return ReadControls(fields, strict); }, kTitle);
}

// Called from the listen threads and from OnStatus; returns a copy taken under the lock.
DE20SettingsRecord CKestrinDE20Dlg::CurrentValues() {
    std::lock_guard lock(fieldsMutex_);
    // A control whose text fails its check keeps the field's value; the dialog says so when it next reads it.
    ReadControls(fields_, false);
    return fields_.record;
}

void CKestrinDE20Dlg::LoadSettings() {
    bool loaded = false;
    std::string problem;
    {
        std::lock_guard lock(fieldsMutex_);
        // Only the load holds the lock; logging and UpdateData, which is handed the same mutex,
        // come after it is released.
        loaded = win::LoadSettingsRecord(SettingsPath(), fields_.record, &problem);
    }
    if (!problem.empty()) AddLog(problem);
    // On a failed load the fields keep their previous values and the controls are not rewritten.
    if (loaded) UpdateData(false);
}

void CKestrinDE20Dlg::SaveSettings() {
    // The controls are read first so the file gets what the dialog shows; the record is copied
    // under the lock and written without it.
    UpdateData(true);
    DE20SettingsRecord record;
    {
        std::lock_guard lock(fieldsMutex_);
        record = fields_.record;
    }
    if (!win::SaveSettingsRecord(SettingsPath(), record))
        AddLog("Failed to save settings to " + SettingsPath().string());
}

void CKestrinDE20Dlg::OnFilmSpin(int delta) {
    // Only single steps from the spin control are taken; other deltas are ignored.
    if (delta != 1 && delta != -1) return;
    // A failing edit stops the step, so the film number is never stepped from a half-read set of
    // fields.
    if (!UpdateData(true)) return;
    FilmNumberStep step;
    {
        std::lock_guard lock(fieldsMutex_);
        // StepFilmNumber gives the new number and an optional log line.
        step = StepFilmNumber(fields_.record.filmNumber, delta);
        fields_.record.filmNumber = step.filmNumber;
    }
    if (!step.line.empty()) AddLog(step.line);
    UpdateData(false);
}

void CKestrinDE20Dlg::OnStatus(const std::function<void(const DE20Camera::Transaction&)>& work) {
    UpdateData(true);
    // The EM camera index is read on the user-interface thread and captured by value, so a later
    // change of the combo box does not affect this task.
    const int32_t index = CurrentValues().emCameraIndex;
    tasks_.Post([this, index, work] {
        auto t = camera_.Begin();
        // The work runs only when the camera can be chosen; otherwise one log line explains why.
        if (!camera_.ChooseCamera(t, index)) {
            AddLog("No camera to address: the DE server cannot be reached or has no EM camera");
            return;
        }
        work(t);
    });
}

void CKestrinDE20Dlg::OnCameraInserted() {
    // The box's new state is read at click time and captured by value before the task is posted.
    const bool inserted = Controls.GetCheck(IDC_DE_CAMERAINSERTED).value_or(false);
    OnStatus([this, inserted](const DE20Camera::Transaction& t) {
        if (!camera_.SetCameraInserted(t, inserted)) AddLog("Failed to set the camera position");
    });
}

void CKestrinDE20Dlg::OnCameraCooled() {
    const bool cooled = Controls.GetCheck(IDC_DE_CAMERACOOLED).value_or(false);
    OnStatus([this, cooled](const DE20Camera::Transaction& t) {
        if (!camera_.SetCameraCooled(t, cooled)) AddLog("Failed to set the temperature control");
    });
}

void CKestrinDE20Dlg::OnTemperature() {
    OnStatus([this](const DE20Camera::Transaction& t) { ReportTemperature(t); });
}

void CKestrinDE20Dlg::ReportTemperature(const DE20Camera::Transaction& t) {
    float celsius = 0.0f;
    if (camera_.ReadTemperature(t, celsius)) {
        AddLog(win::FormatText("Detector temperature(Celsius) is %f .", static_cast<double>(celsius)));
    } else {
        AddLog("Failed to read the detector temperature");
    }
}

// Runs on the user-interface thread: it validates, snapshots the settings, marks the button busy,
// then posts the acquisition.
void CKestrinDE20Dlg::OnReference(int id) {
    const ReferenceButton* button = nullptr;
    for (const ReferenceButton& b : kReferenceButtons) {
        if (b.id == id) button = &b;
    }
    // An id not in kReferenceButtons, or a failed read of the controls, starts nothing.
    if (button == nullptr || !UpdateData(true)) return;
    DE20SettingsRecord v;
    {
        std::lock_guard lock(fieldsMutex_);
        v = fields_.record;
    }
    // e.g. em true and dark false give emGain_; each of the four buttons has its own image.
    RefImage& record = button->em ? (button->dark ? emDark_ : emGain_) : (button->dark ? tvDark_ : tvGain_);
    // The acquisition takes seconds: meanwhile its button reads "Acquiring...", a busy sign.
    Controls.SetText(id, kAcquiringCaption);
    // button points into the constant table and record to a member, both outliving the task; v is
    // a copy, so the settings stay fixed for the whole acquisition.
    tasks_.Post([this, button, v, &record] {
        // The caption comes back however the acquisition ends.
        struct Restore {
            ui::DialogControls& controls;
            const ReferenceButton& button;
            // The caption is chosen by the dark flag alone, since both cameras share the dark and
            // gain captions.
            ~Restore() { controls.SetText(button.id, button.dark ? kDarkCaption : kGainCaption); }
        } restore{Controls, *button};
        // One transaction spans the acquisition and the reading of the reference, so a request
        // cannot take the camera in between.
        auto t = camera_.Begin();
        const bool ok =
            camera_.AcquireReference(t, button->em ? v.emCameraIndex : v.tvCameraIndex,
                                     button->em ? v.emRefExposure : v.tvRefExposure, button->dark);
        if (!ok) {
            AddLog(button->failed);
            return;
        }
        AddLog(button->made);
        // With export off, the reference is made on the camera but no file is written.
        if ((button->em ? v.emExportRefs : v.tvExportRefs) == 0) return;
        const std::vector<float>& frame = button->dark ? camera_.DarkReference(t) : camera_.GainReference(t);
        // The image takes the reference's size and data from the same transaction that made it.
        record.SetData(camera_.ReferenceWidth(t), camera_.ReferenceHeight(t), frame.data());
        if (record.Save()) {
            AddLog(button->saved + record.GetPath());
        } else {
            AddLog("Failed to save " + record.GetPath());
        }
    });
}
