/*
 * The dialog holds the settings record (under valuesMutex_) and the TV dark and gain references
 * (as shared pointers under referencesMutex_). Table-driven edits, check boxes and radios move
 * values between the controls and the record. OnInitDialog starts the server, loads the settings
 * and references, fills the controls and only then opens the server. OnClose joins the reference
 * thread and hands SaveSettings to the server's close. Reference acquisitions run on
 * referenceThread_ with a copy of the values, and referenceBusy_ admits one at a time.
 */
#include "camserver/k2/KestrinDlg.h"

#include "camserver/common/DialogFields.h"
#include "camserver/common/FilmNumber.h"
#include "camserver/k2/KestrinIds.h"
#include "platform/ui/AboutItem.h"
#include "platform/ui/DialogEdits.h"
#include "platform/win/FormatText.h"
#include "platform/win/MessageBox.h"
#include "platform/win/ProgramFolder.h"
#include "platform/win/SettingsRecord.h"

namespace {

// The index of a combo entry is the tvProcessing value stored in the record.
constexpr const char* kComboTexts[] = {"0: User's Dark and Gain", "1: Linear Mode", "2: Counting Mode"};
// Index mode - 1 holds the radio of imaging mode 1-5.
constexpr int kImagingRadios[] = {IDC_LINEAR, IDC_COUNTING, IDC_CENTROID, IDC_DOSEFRAGCOUNTING,
                                  IDC_DOSEFRAGCENTROID};
constexpr const char* kDarkPrompt =
    "1) Stop any active TV view and image acquisition\n2) Blank beam (or lower screen), and set the exposure "
    "time "
    "to the same value used in TV view";
constexpr const char* kGainPrompt =
    "1) Stop any active TV view and image acquisition\n2) Acquire Dark reference first\n3) Lift screen and "
    "unblank "
    "beam, and set the exposure time and intensity to the same values used in TV view";

// Member pointers let ReadControls and ShowFields loop over one table, so an edit added here is
// both read and shown.
struct IntegerEdit {
    int id;
    int32_t ServerSettingsRecord::*field;
    long min, max;
};

// Most edits accept any int32; the port alone is limited to 1-65535.
constexpr long kIntMin = INT32_MIN, kIntMax = INT32_MAX;
constexpr IntegerEdit kIntegerEdits[] = {
    {IDC_TVEXPOSURE, &ServerSettingsRecord::tvExposureMs, kIntMin, kIntMax},
    {IDC_TVBINNING, &ServerSettingsRecord::tvBinning, kIntMin, kIntMax},
    {IDC_TVLEFT, &ServerSettingsRecord::tvLeft, kIntMin, kIntMax},
    {IDC_TVTOP, &ServerSettingsRecord::tvTop, kIntMin, kIntMax},
    {IDC_TVRIGHT, &ServerSettingsRecord::tvRight, kIntMin, kIntMax},
    {IDC_TVBOTTOM, &ServerSettingsRecord::tvBottom, kIntMin, kIntMax},
    {IDC_NDARK, &ServerSettingsRecord::darkFrameCount, kIntMin, kIntMax},
    {IDC_NBRIGHT, &ServerSettingsRecord::brightFrameCount, kIntMin, kIntMax},
    {IDC_FRAMEEXPOSURE, &ServerSettingsRecord::frameExposureMs, kIntMin, kIntMax},
    {IDC_FILMNUMBER, &ServerSettingsRecord::filmNumber, kIntMin, kIntMax},
    {IDC_CTFFINDPORT, &ServerSettingsRecord::ctfFindPort, 1, 65535},
};

struct TextEdit {
    int id;
    std::string ServerSettingsRecord::*field;
    size_t most;
};
// Each limit is the record's byte count minus one: 1023 characters for the prefix and 127 for the
// address.
constexpr TextEdit kTextEdits[] = {
    {IDC_STACKPREFIX, &ServerSettingsRecord::stackPrefix, ServerSettingsRecord::kPrefixBytes - 1},
    {IDC_CTFFINDADDRESS, &ServerSettingsRecord::ctfFindAddress, ServerSettingsRecord::kAddressBytes - 1},
};

struct CheckBox {
    int id;
    int32_t ServerSettingsRecord::*field;
};
// Check boxes are stored as 1 or 0.
constexpr CheckBox kCheckBoxes[] = {{IDC_SENDSTACKNOTICE, &ServerSettingsRecord::sendStackNotice},
                                    {IDC_ASYNC, &ServerSettingsRecord::asyncStack},
                                    {IDC_EIGHTBIT, &ServerSettingsRecord::eightBitStack}};

// A read area the references can be taken of: binning and counts above 0, a binned size above 0.
bool ReferenceAreaValid(const ServerSettingsRecord& v, int32_t frames) {
    // The Bin value is used for both axes.
    const CameraCommand area =
        MakeCameraCommand(v.tvExposureMs, v.tvLeft, v.tvTop, v.tvRight, v.tvBottom, v.tvBinning, v.tvBinning);
    return frames > 0 && ImageSizeOf(area).width > 0 && v.tvLeft >= 0 && v.tvTop >= 0;
}

}  // namespace

CKestrinDlg::CKestrinDlg(Options options)
    : options_(std::move(options)), server_(Log, *this, options_.server) {
    using ui::ControlKind;
    // Set before LoadSettings, so this prefix stands unless loaded settings replace it.
    values_.stackPrefix = DefaultStackPrefix();
    // The edits start empty; UpdateData(false) fills them from the record.
    for (const auto& edit : kIntegerEdits) Controls.Add(edit.id, ControlKind::Edit, "");
    for (const auto& edit : kTextEdits) Controls.Add(edit.id, ControlKind::Edit, "");
    Controls.Add(IDC_LINEAR, ControlKind::RadioButton, "Linear", IDC_GROUP_IMAGING);
    Controls.Add(IDC_COUNTING, ControlKind::RadioButton, "Counting", IDC_GROUP_IMAGING);
    Controls.Add(IDC_CENTROID, ControlKind::RadioButton, "Centriod", IDC_GROUP_IMAGING);
    Controls.Add(IDC_DOSEFRAGCOUNTING, ControlKind::RadioButton, "DoseFragCounting", IDC_GROUP_IMAGING);
    Controls.Add(IDC_DOSEFRAGCENTROID, ControlKind::RadioButton, "DoseFragCentriod(", IDC_GROUP_IMAGING);
    Controls.Add(IDC_EIGHTBIT, ControlKind::CheckBox, "8bit )");
    Controls.Add(IDC_SENDSTACKNOTICE, ControlKind::CheckBox, "Send stack name to: IP");
    Controls.Add(IDC_ASYNC, ControlKind::CheckBox, "Async");
    Controls.Add(IDC_FILMSPIN, ControlKind::UpDown, "");
    Controls.Add(IDC_ACQUIREDARK, ControlKind::Button, "1) Acquire Dark");
    Controls.Add(IDC_ACQUIREGAIN, ControlKind::Button, "2) Acquire Gain");
    const std::pair<int, const char*> labels[] = {
        {IDC_GROUP_IMAGING, "Imaging Mode"},
        {IDC_LABEL_FRAMEEXPOSURE, "Frame Exp. Time (ms)"},
        {IDC_LABEL_STACKPREFIX, "Stack Prefix"},
        {IDC_LABEL_FILMNUMBER, "Film No."},
        {IDC_LABEL_CTFFINDPORT, "Port:"},
        {IDC_GROUP_TV, "TV Setting"},
        {IDC_LABEL_TVPROCESSING, "Dark and Gain Correction:"},
        {IDC_LABEL_TVEXPOSURE, "Exp.Time(ms)"},
        {IDC_LABEL_TVBINNING, "Bin"},
        {IDC_LABEL_TVLEFT, "Left"},
        {IDC_LABEL_TVRIGHT, "Right"},
        {IDC_LABEL_TVTOP, "Top"},
        {IDC_LABEL_TVBOTTOM, "Bottom"},
        {IDC_LABEL_NDARK, "nDark"},
        {IDC_LABEL_NBRIGHT, "nBright"},
    };
    for (const auto& [id, text] : labels) Controls.Add(id, ControlKind::Static, text);
    Controls.OnClicked(IDC_ACQUIREDARK, [this] { OnAcquireDark(); });
    Controls.OnClicked(IDC_ACQUIREGAIN, [this] { OnAcquireGain(); });
    Controls.OnDeltaPos(IDC_FILMSPIN, [this](int delta) { OnFilmSpin(delta); });
    // The combo choice is kept apart from values_ and is copied into the record only by
    // SaveSettings.
    Combo.OnSelectionChange([this](int selection) { tvProcessing_ = selection; });
}

CKestrinDlg::~CKestrinDlg() {
    // The reference thread calls into this object, so it is joined before the dialog goes away.
    referenceThread_.Join();
}

void CKestrinDlg::OnInitDialog() {
    ui::AddAboutItem(WindowMenu, "&About Kestrin...", "About Kestrin", "Kestrin, Version 1.0");
    Log.AddRow(ServerLog::kOwnAddress, "Success", "Welcome! Kestrin is started.");
    // The server starts before the settings load and opens only at the end, after the references
    // are in memory.
    server_.Start(startupLock_);
    LoadSettings();
    int mode = 1;
    {
        std::lock_guard lock(valuesMutex_);
        mode = values_.imagingMode;
        tvProcessing_ = values_.tvProcessing;
    }
    // A mode outside 1-5 leaves every radio unchecked, and GetImagingMode then reports 1.
    if (mode >= 1 && mode <= 5) Controls.SetCheck(kImagingRadios[mode - 1], true);
    Combo.ResetContent();
    for (int i = 0; i < 3; ++i) Combo.InsertString(i, kComboTexts[i]);
    Combo.SetCurSel(tvProcessing_);
    LoadGainReference();
    LoadDarkReference();
    server_.Open();
}

void CKestrinDlg::OnClose() {
    // A running reference acquisition ends before the server closes.
    referenceThread_.Join();
    server_.Close(kStackWriterLimit, [this] { SaveSettings(); });
    if (Closed) Closed();
}

// Reads every control into values. Strict reading stops at the first bad edit; non-strict reading
// goes on and reports the first failure, while a field whose text fails keeps its value. Check
// boxes are always read.
std::optional<std::string> CKestrinDlg::ReadControls(ServerSettingsRecord& values, bool strict) const {
    std::optional<std::string> failed;
    for (const auto& edit : kIntegerEdits) {
        const auto bad = ui::ReadIntegerEdit(Controls.GetText(edit.id).value_or(""), edit.min, edit.max,
                                             values.*edit.field);
        // value_or keeps the first message when several edits fail.
        if (bad) failed = failed.value_or(*bad);
        if (failed && strict) return failed;
    }
    for (const auto& edit : kTextEdits) {
        const auto bad =
            ui::ReadTextEdit(Controls.GetText(edit.id).value_or(""), edit.most, values.*edit.field);
        if (bad) failed = failed.value_or(*bad);
        if (bad && strict) return failed;
    }
    for (const auto& box : kCheckBoxes) values.*box.field = Controls.GetCheck(box.id).value_or(false) ? 1 : 0;
    return failed;
}

void CKestrinDlg::ShowFields(const ServerSettingsRecord& values) {
    for (const auto& edit : kIntegerEdits) Controls.SetText(edit.id, std::to_string(values.*edit.field));
    for (const auto& edit : kTextEdits) Controls.SetText(edit.id, values.*edit.field);
    for (const auto& box : kCheckBoxes) Controls.SetCheck(box.id, values.*box.field != 0);
}

// true copies the controls into values_ and false shows values_, both through ExchangeDialogFields
// with this dialog's show and read routines.
bool CKestrinDlg::UpdateData(bool saveAndValidate) {
    return ExchangeDialogFields(
        valuesMutex_, values_, saveAndValidate,
        [this](const ServerSettingsRecord& values) { ShowFields(values); },
        [this](ServerSettingsRecord& values, bool strict) { return ReadControls(values, strict); },
        "KestrinGatanK2");
}

ServerSettingsRecord CKestrinDlg::CurrentValues() {
    // The controls are read under the lock, so the copy returned is consistent.
    std::lock_guard lock(valuesMutex_);
    // A control whose text fails its check keeps the field's value; the dialog says so when it next reads it.
    ReadControls(values_, false);
    return values_;
}

int CKestrinDlg::GetImagingMode() const {
    // Modes are checked from 5 down, so the highest checked radio wins, and none of 2-5 checked
    // gives 1.
    for (int mode = 5; mode >= 2; --mode) {
        if (Controls.GetCheck(kImagingRadios[mode - 1]).value_or(false)) return mode;
    }
    return 1;
}

void CKestrinDlg::SetFilmNumber(int32_t filmNumber) {
    // The record and the edit change together under the lock.
    std::lock_guard lock(valuesMutex_);
    values_.filmNumber = filmNumber;
    Controls.SetText(IDC_FILMNUMBER, std::to_string(filmNumber));
}

void CKestrinDlg::OnFilmSpin(int delta) {
    // Only single steps of the spin control are taken.
    if (delta != 1 && delta != -1) return;
    // The edits are read first, so a typed film number is the one stepped from; a bad edit stops
    // the step.
    if (!UpdateData(true)) return;
    FilmNumberStep step;
    {
        std::lock_guard lock(valuesMutex_);
        step = StepFilmNumber(values_.filmNumber, delta);
        values_.filmNumber = step.filmNumber;
    }
    if (!step.line.empty()) AddLog(step.line);
    UpdateData(false);
}

TvReferencePair CKestrinDlg::References() const {
    std::lock_guard lock(referencesMutex_);
    // Copies the shared pointers, so a caller keeps its references even when new ones replace
    // them.
    return references_;
}

void CKestrinDlg::LoadSettings() {
    std::string problem;
    {
        std::lock_guard lock(valuesMutex_);
        win::LoadSettingsRecord(options_.folder / "K2CameraSetting.dat", values_, &problem);
    }
    // The problem is logged after the lock is released.
    if (!problem.empty()) AddLog(problem);
    UpdateData(false);
}

void CKestrinDlg::SaveSettings() {
    UpdateData(true);
    ServerSettingsRecord values;
    {
        std::lock_guard lock(valuesMutex_);
        // The imaging radios and the combo are not in the tables, so they are put into the record
        // here.
        values_.imagingMode = GetImagingMode();
        values_.tvProcessing = tvProcessing_;
        // Saved from a copy, outside the lock.
        values = values_;
    }
    if (!win::SaveSettingsRecord(options_.folder / "K2CameraSetting.dat", values))
        AddLog("Failed to save settings to " + (options_.folder / "K2CameraSetting.dat").string());
}

std::filesystem::path CKestrinDlg::DarkPath() const {
    return win::JoinWindowsName(options_.folder, "\\K2TVDarkRef.mrc");
}

std::filesystem::path CKestrinDlg::GainPath() const {
    return win::JoinWindowsName(options_.folder, "\\K2TVGainRef.mrc");
}

bool CKestrinDlg::LoadGainReference() {
    return LoadReference(&TvReferencePair::gain, GainPath(), "Failed to load gain reference from  %s",
                         "Gain reference file is loaded from  %s");
}

bool CKestrinDlg::LoadDarkReference() {
    return LoadReference(&TvReferencePair::dark, DarkPath(), "Failed to load dark reference from %s",
                         "Dark reference file is loaded from %s");
}

bool CKestrinDlg::LoadReference(std::shared_ptr<const TvReference> TvReferencePair::*slot,
                                const std::filesystem::path& path, const char* failed, const char* loaded) {
    std::string why;
    auto reference = LoadTvReference(path, &why);
    if (!reference) {
        AddLog(win::FormatText(failed, path.c_str()));
        // The reason is added only when the file exists, so a missing file gives a single line.
        if (std::filesystem::exists(path)) AddLog(path.filename().string() + ": " + why);
        return false;
    }
    PutReference(slot, std::move(reference));
    AddLog(win::FormatText(loaded, path.c_str()));
    return true;
}

void CKestrinDlg::OnAcquireDark() {
    StartReferenceAcquisition(kDarkPrompt, &CKestrinDlg::AcquireDarkReference);
}

void CKestrinDlg::OnAcquireGain() {
    StartReferenceAcquisition(kGainPrompt, &CKestrinDlg::AcquireGainReference);
}

// The acquisition runs on a thread of its own, so the dialog and the rows go on meanwhile; the TV thread
// stops its view and answers "Failed" until it ends.
void CKestrinDlg::StartReferenceAcquisition(const char* prompt,
                                            void (CKestrinDlg::*acquire)(ServerSettingsRecord)) {
    // The prompt is shown before the busy check, so a second click still sees it.
    win::MessageBox(prompt, "KestrinGatanK2");
    // exchange sets the flag and tests it in one step, so two clicks cannot both start an
    // acquisition.
    if (referenceBusy_.exchange(true)) {
        AddLog("A reference acquisition is already running");
        return;
    }
    // Joins the previous, already finished acquisition before the thread is started again.
    referenceThread_.Join();
    if (!UpdateData(true)) {
        // A failed read of the controls clears the flag, or no acquisition could start again.
        referenceBusy_ = false;
        return;
    }
    ServerSettingsRecord values;
    {
        std::lock_guard lock(valuesMutex_);
        values = values_;
    }
    // values is captured by copy, so edits made during the acquisition do not reach it.
    referenceThread_.Start([this, acquire, values] {
        (this->*acquire)(values);
        referenceBusy_ = false;
    });
}

std::unique_ptr<TvReferenceCamera> CKestrinDlg::ReferenceCamera(const ServerSettingsRecord& v,
                                                                int32_t frames) {
    // The area is checked before any camera object is made.
    if (!ReferenceAreaValid(v, frames)) {
        AddLog("References need frames: counts and Bin above 0 and an area of at least one binned pixel");
        return nullptr;
    }
    // Without a factory, or when it fails, the result is null and a line says so.
    auto camera = options_.referenceCamera ? options_.referenceCamera() : nullptr;
    if (!camera) AddLog("Failed to create the camera object");
    return camera;
}

std::optional<TvReference> CKestrinDlg::SumFrames(TvReferenceCamera& camera, CameraImageSize size, int32_t n,
                                                  const char* numbering) {
    // A size of 0 in either axis, or a view that does not start, gives no sum and no grab.
    if (size.width <= 0 || size.height <= 0 || !camera.StartView()) {
        AddLog("Failed to start the view");
        return std::nullopt;
    }
    TvReference sum{size.width, size.height,
                    std::vector<float>(static_cast<size_t>(size.width) * size.height)};
    std::vector<float> frame(sum.pixels.size());
    bool grabbed = true;
    // Frames are added into a zeroed float sum; for example, 10 frames of 100 counts leave 1000 in
    // a pixel. The first failed grab ends the loop.
    for (int32_t i = 0; i < n && grabbed; ++i) {
        AddLog(win::FormatText(numbering, i));
        grabbed = camera.GrabViewImage(frame.data());
        if (!grabbed) AddLog(win::FormatText("Failed to grab frame %d", i));
        for (size_t k = 0; grabbed && k < frame.size(); ++k) sum.pixels[k] += frame[k];
    }
    // The view is stopped on both the failed and the finished path.
    camera.StopView();
    if (!grabbed) return std::nullopt;
    return sum;
}

void CKestrinDlg::PutReference(std::shared_ptr<const TvReference> TvReferencePair::*slot,
                               std::optional<TvReference> reference) {
    std::lock_guard lock(referencesMutex_);
    if (reference) {
        // Stored as const through a shared pointer, so readers share it without copying.
        references_.*slot = std::make_shared<const TvReference>(std::move(*reference));
    } else {
        (references_.*slot).reset();
    }
}

void CKestrinDlg::AcquireDarkReference(ServerSettingsRecord v) {
    // The old dark is cleared first, so a failed acquisition leaves no stale dark in use.
    PutReference(&TvReferencePair::dark, std::nullopt);
    auto camera = ReferenceCamera(v, v.darkFrameCount);
    if (!camera) return;
    AddLog("Dark Image");
    const CameraImageSize size = camera->PrepareGatanView({v.tvLeft, v.tvTop, v.tvRight, v.tvBottom},
                                                          v.tvExposureMs, v.tvBinning, v.tvBinning);
    auto dark = SumFrames(*camera, size, v.darkFrameCount, "#%2d:");
    if (!dark) return;
    AddLog("Calculating Dark");
    const ReferenceStats stats = AverageDark(*dark, v.darkFrameCount);
    AddLog(win::FormatText("Dark   Mean,Min,Max : %7.2lf %7.2f %7.2f", stats.mean,
                           static_cast<double>(stats.min), static_cast<double>(stats.max)));
    AddLog("Save Dark to MRC file");
    const bool saved = SaveTvReference(DarkPath(), *dark, stats);
    // The new dark is used even when writing its file failed.
    PutReference(&TvReferencePair::dark, std::move(dark));
    AddLog(saved ? "Done. Current Dark Reference is updated." : "Failed to write Dark Reference to file");
}

void CKestrinDlg::AcquireGainReference(ServerSettingsRecord v) {
    // A dark is needed: one from the file is loaded when none is in memory, and without either
    // nothing is acquired.
    if (!References().dark && !LoadDarkReference()) return;
    // The local shared pointer keeps this dark alive for the whole computation.
    const std::shared_ptr<const TvReference> dark = References().dark;
    PutReference(&TvReferencePair::gain, std::nullopt);
    auto camera = ReferenceCamera(v, v.brightFrameCount);
    if (!camera) return;
    const CameraImageSize size = camera->PrepareGatanView({v.tvLeft, v.tvTop, v.tvRight, v.tvBottom},
                                                          v.tvExposureMs, v.tvBinning, v.tvBinning);
    // The binned size must equal the dark's, or the two could not be combined pixel by pixel.
    if (size.width != dark->width || size.height != dark->height) {
        AddLog(win::FormatText("Gain reference: the area gives %d*%d, the dark reference is %d*%d",
                               size.width, size.height, dark->width, dark->height));
        return;
    }
    AddLog("Bright Image");
    const auto bright = SumFrames(*camera, size, v.brightFrameCount, "#%2d");
    if (!bright) return;
    AddLog("Calculating Gain");
    TvReference gain;
    // gain is filled by GainFromBright from the summed bright frames and the dark.
    const GainStats stats = GainFromBright(*bright, v.brightFrameCount, *dark, gain);
    AddLog(win::FormatText("1) Bright Mean,Min,Max : %7.2lf %7.2f %7.2f", stats.bright.mean,
                           static_cast<double>(stats.bright.min), static_cast<double>(stats.bright.max)));
    AddLog(win::FormatText("2) Gain   Mean,Min,Max : %7.4lf %7.4f %7.4f", stats.gainMean,
                           static_cast<double>(stats.gainMin), static_cast<double>(stats.gainMax)));
    const bool saved = SaveTvReference(GainPath(), gain, {stats.gainMean, stats.gainMin, stats.gainMax});
    // The new gain is used even when writing its file failed.
    PutReference(&TvReferencePair::gain, std::move(gain));
    AddLog(saved ? "Done. Current Gain Reference is updated." : "Failed to write Gain Reference to file");
}
