/*
 * Corrects the EM camera's current image with a dark and a gain reference, and builds those
 * references by calibration. Correct subtracts the dark reference from each pixel and multiplies
 * by the gain, checking the acquisition number with corrected_ before and recording it after.
 * Calibration blanks the beam and sums NDark exposures. It then unblanks for each of NBright
 * exposures, derives the references, keeps them in memory and writes both MRC files before either
 * replaces its old one. Reference arrays, sizes, paths and Label are shared with the property grid
 * under SettingsLock. BlankedBeam and a marker file unblank the beam when a calibration ends, and
 * UnblankBeamLeftBlanked handles a beam left blanked by an earlier run.
 */
#include "talmera4/core/FFlatField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "mrc/mrc.h"
#include "mrc/mrccheck.h"
#include "mrc/mrcmode.h"
#include "platform/win/InputFile.h"
#include "platform/win/ProgramFolder.h"
#include "platform/win/Records.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FlatFieldReferences.h"
#include "talmera4/core/FloatImageHeader.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/TemClient.h"

namespace {

constexpr const char* kMrcFilter = "MRC Files(*.mrc)|*.mrc|All Files(*.*)|*.*||";
constexpr const char* kGainFile = "\\FlatField\\GainRef.mrc";
constexpr const char* kDarkFile = "\\FlatField\\DarkRef.mrc";
// This text is appended to every line that ends a calibration early.
constexpr const char* kReferencesKept = "Calibration is stopped; the references are not changed.";
// The marker's path is relative to the program folder. Only whether the file exists is ever
// checked.
constexpr const char* kBlankedMarker = "\\setting\\BeamBlanked.txt";

}  // namespace

// A reference as read from its file.
struct CFFlatField::Reference {
    std::vector<float> pixels;
    int32_t nx = 0;
    int32_t ny = 0;
    char label[80] = {};

    // The first section of an MRC file as floats; nothing when the file is not a regular one, or the
    // header's size or mode does not fit the file, or the section cannot be read completely. problem then
    // holds the line that says why, where there is one to say.
    static std::optional<Reference> Read(const std::string& path, std::string* problem) {
        win::InputFile input(path);
        *problem = input.Problem();
        MRC file;
        if (file.open(input.TakeStream()) != 1) return std::nullopt;
        MRCHeader header;
        file.getHeader(&header);
        if (header.nz < 1 || !mrcmode::convertsToFloat(header.mode)) return std::nullopt;
        // Only the first section is read, so only it must be in the file.
        MRCHeader first = header;
        first.nz = 1;
        if (std::string broken = checkMRCHeader(first, input.Size()); !broken.empty()) {
            *problem = "Invalid MRC file " + path + ": " + broken;
            return std::nullopt;
        }
        Reference reference;
        // nx * ny is taken in size_t before the pixels are allocated.
        reference.pixels.resize(static_cast<size_t>(header.nx) * header.ny);
        // A short read gives nothing; problem may then be empty, and the caller logs only its own
        // line.
        if (file.read2DIm_32bit(reference.pixels.data(), 0) != file.getImSize()) return std::nullopt;
        reference.nx = header.nx;
        reference.ny = header.ny;
        // Only 79 bytes are copied into the zero-initialised array, so its last byte stays zero
        // and the label always ends.
        std::memcpy(reference.label, header.label[0], sizeof reference.label - 1);
        return reference;
    }
};

// Record offsets: two 512-byte path fields at 0 and 512, then the two counts at 1024 and 1028,
// each with its default.
SettingsTable CFFlatField::Settings() {
    SettingsTable table;
    table.Chars("GainPath", 0, GainPath, win::ProgramPath(kGainFile).string())
        .Chars("DarkPath", 512, DarkPath, win::ProgramPath(kDarkFile).string())
        .Field("NBright", 1024, NBright, 10)
        .Field("NDark", 1028, NDark, 10);
    return table;
}

PropertyTable CFFlatField::Properties() {
    PropertyTable table;
    table.Group("Reference file")
        .File("Gain", GainPath, "Filename of the gain reference", kMrcFilter, "mrc")
        .File("Dark", DarkPath, "Filename of the dark reference", kMrcFilter, "mrc");
    table.Group("Acquire")
        .Int("N Bright", NBright, "Number of bright images used to get gain reference")
        .Int("N Dark", NDark, "Number of dark images used to get dark reference")
        .Text("Label", Label, "Lable in Gain/Dark reference to record the acquire condition.");
    return table;
}

// The display buffer is kDisplaySide squared bytes of zeros; ShowReference bins references into
// it.
void CFFlatField::Init() {
    Register();
    DisplaySize = kDisplaySide;
    DisplayImage.assign(static_cast<size_t>(DisplaySize) * DisplaySize, 0);
}

// Only a failed settings read fails this. A reference that does not load, or sizes that differ,
// only give lines. Example: a missing dark file leaves DarkNx at its earlier value, so the size
// warning also shows.
bool CFFlatField::LoadSetting() {
    if (!CFunction::LoadSetting()) return false;
    LoadGainReference();
    LoadDarkReference();
    std::lock_guard lock(SettingsLock);
    if (DarkNx != GainNx || DarkNy != GainNy) {
        Context.Log->LogError("Warning: The dimention of Gain and Dark referecne does't match.");
    }
    return true;
}

bool CFFlatField::LoadGainReference() {
    return LoadReference(true);
}

bool CFFlatField::LoadDarkReference() {
    return LoadReference(false);
}

// The path is copied under the lock and the file is read without it, so the grid never waits on
// the disk. Each load also sets Label from the file's label, so the reference loaded last sets it.
bool CFFlatField::LoadReference(bool gain) {
    std::string path;
    {
        std::lock_guard lock(SettingsLock);
        path = gain ? GainPath : DarkPath;
    }
    std::string problem;
    std::optional<Reference> reference = Reference::Read(path, &problem);
    if (!reference) {
        if (!problem.empty()) Context.Log->LogError(problem.c_str());
        Context.Log->LogErrorF(
            gain ? "Failed to load gain reference from  %s" : "Failed to load dark reference from %s",
            path.c_str());
        return false;
    }
    {
        std::lock_guard lock(SettingsLock);
        (gain ? GainRef : DarkRef) = std::move(reference->pixels);
        (gain ? GainNx : DarkNx) = reference->nx;
        (gain ? GainNy : DarkNy) = reference->ny;
        std::memcpy(Label, reference->label, sizeof Label);
    }
    Context.Log->LogSettingChangeF(
        gain ? "Gain reference file is loaded from  %s" : "Dark reference file is loaded from %s",
        path.c_str());
    // Only the pixels were moved out of reference, so its label is still whole here.
    Context.Log->LogSettingChangeF("Label: %s", reference->label);
    return true;
}

bool CFFlatField::Start() {
    return StartWorker([this] { Correct(); });
}

// The correction and the calibration both run through StartWorker on the module's worker.
bool CFFlatField::StartCalibration() {
    return StartWorker([this] { CalibrateDarkGain(); });
}

bool CFFlatField::ApplyProperties() {
    const PropertyTable table = Properties();
    // The grid is read once and stored twice: once to find changed paths, and again after the
    // reloads so that its values, Label among them, stand.
    const auto values = table.Read(Context.PropertyGrid, kFirstPropertyGroup);
    bool gainChanged, darkChanged;
    {
        std::lock_guard lock(SettingsLock);
        const std::string gain = GainPath, dark = DarkPath;
        table.Store(values);
        gainChanged = gain != GainPath;
        darkChanged = dark != DarkPath;
    }
    if (gainChanged) LoadReference(true);
    if (darkChanged) LoadReference(false);
    // The grid's label wins over the label of a reference loaded just now.
    std::lock_guard lock(SettingsLock);
    table.Store(values);
    return true;
}

void CFFlatField::Correct() {
    const EmImageEditor edited = EditEmImage(Context);
    if (!edited) {
        Context.Log->LogError("No Image Dara is found.");
        return;
    }
    // Admit looks at the acquisition number before any pixel changes. Handled records it only
    // after the loop, so an image left uncorrected for lack of references is not marked.
    if (!corrected_.Admit(edited.Acquisition(), *Context.Log, Name, "corrected")) return;
    const int32_t nx = edited.Nx();
    const int32_t ny = edited.Ny();
    std::vector<float> dark, gain;
    {
        // Held only to copy the references: an edit in the grid never waits for a correction.
        std::lock_guard lock(SettingsLock);
        // Both references must exist and match the image's size; otherwise dark stays empty and
        // the image is left as it was.
        if (!DarkRef.empty() && !GainRef.empty() && DarkNx == nx && DarkNy == ny && GainNx == nx &&
            GainNy == ny) {
            dark = DarkRef;
            gain = GainRef;
        }
    }
    if (dark.empty()) {
        Context.Log->LogError("No Dark or Gain reference were found or wrong reference size!");
        Context.Log->LogError("The acquire image will NOT be corrected by Gain/Dark reference!");
        return;
    }
    float* image = edited.Pixels();
    const size_t count = static_cast<size_t>(nx) * ny;
    for (size_t k = 0; k < count; ++k) {
        // The arithmetic is done in long double and cast back to float. Example: pixel 120, dark
        // 20, gain 1.5 gives 150.
        image[k] = static_cast<float>((static_cast<long double>(image[k]) - dark[k]) * gain[k]);
    }
    corrected_.Handled(edited.Acquisition());
}

// The beam blanked by the calibration, and unblanked again on every way out of it. While the beam is
// blanked a marker file in the program folder says so, so that the next start learns of a program that
// ended before its unblank.
class CFFlatField::BlankedBeam {
public:
    explicit BlankedBeam(CFFlatField& module) : module_(module) {}
    ~BlankedBeam() {
        if (blanked_) Set(false);
    }
    BlankedBeam(const BlankedBeam&) = delete;
    BlankedBeam& operator=(const BlankedBeam&) = delete;

    // The marker is written before the blank request and removed only after an unblank succeeds,
    // so a program that ends in between leaves it. blanked_ changes only on success, so the
    // destructor tries an unblank only after a blank that succeeded.
    bool Set(bool blank) {
        if (blank) MarkBlanked(true);
        const bool done = module_.BlankBeam(blank);
        if (done) blanked_ = blank;
        if (done && !blank) MarkBlanked(false);
        return done;
    }

    static std::filesystem::path MarkerPath() { return win::ProgramPath(kBlankedMarker); }

private:
    // Filesystem errors are kept in error and not reported; the marker's text is only for a reader
    // of the folder.
    static void MarkBlanked(bool blanked) {
        std::error_code error;
        if (!blanked) {
            std::filesystem::remove(MarkerPath(), error);
            return;
        }
        std::filesystem::create_directories(MarkerPath().parent_path(), error);
        static constexpr char kText[] = "The Gain&Dark calibration has blanked the beam.\n";
        win::WriteFileReplacing(MarkerPath(), {reinterpret_cast<const uint8_t*>(kText), sizeof kText - 1});
    }

    CFFlatField& module_;
    bool blanked_ = false;
};

bool CFFlatField::BlankBeam(bool blank) {
    TemMessage message;
    message.command = TEM_BLANK_BEAM;
    message.flag = blank ? 1 : 0;
    // Without a TEM client the request counts as Failed, so the line below is written.
    const InstrumentReply reply =
        Context.Tem != nullptr ? Context.Tem->Command(message) : InstrumentReply::Failed;
    if (reply == InstrumentReply::Answered) return true;
    // A request cut by the program's close is no failure of the TEM; the close says it cut the work.
    if (reply != InstrumentReply::Cut) {
        Context.Log->LogErrorF("TEM return an SOCKET error. The beam isn't %s. %s",
                               blank ? "blanked" : "unblanked", kReferencesKept);
    }
    return false;
}

// The BlankedBeam starts unblanked, so its destructor does nothing here. A successful Set(false)
// removes the marker; a failure keeps it, so the next start tries again.
void CFFlatField::UnblankBeamLeftBlanked() {
    std::error_code error;
    if (!std::filesystem::exists(BlankedBeam::MarkerPath(), error)) return;
    Context.Log->LogError(
        "The beam was left blanked by a Gain&Dark calibration when Talmera4 last ended. It is unblanked "
        "now.");
    BlankedBeam beam(*this);
    if (!beam.Set(false)) {
        Context.Log->LogError("The beam could not be unblanked. Unblank it before the next exposure.");
    }
}

// Dark exposures accept an all-zero image as a true image. The first exposure of the calibration
// fixes nx and ny for both sums, and every later dark or bright exposure must match them. Each sum
// is allocated on its first exposure.
bool CFFlatField::AddExposure(CFEMCam& em, bool dark, std::vector<float>& sum, int32_t& nx, int32_t& ny) {
    const std::optional<EmOutcome> outcome = em.RunAndWait({.zeroIsAnImage = dark});
    if (!outcome) {
        Context.Log->LogErrorF("EM Camera can't be started. %s", kReferencesKept);
        return false;
    }
    if (*outcome == EmOutcome::Cut) return false;
    if (*outcome != EmOutcome::Acquired) {
        Context.Log->LogErrorF("EM Camera gave no image. %s", kReferencesKept);
        return false;
    }
    const EmImageReader exposure = em.ReadImage();
    if (nx == 0) {
        nx = exposure.Nx();
        ny = exposure.Ny();
    } else if (exposure.Nx() != nx || exposure.Ny() != ny) {
        Context.Log->LogErrorF("The exposure is %d x %d, not %d x %d as the first one. %s", exposure.Nx(),
                               exposure.Ny(), nx, ny, kReferencesKept);
        return false;
    }
    if (sum.empty()) sum.assign(static_cast<size_t>(nx) * ny, 0.0f);
    const float* image = exposure.Pixels();
    for (size_t k = 0; k < sum.size(); ++k) sum[k] += image[k];
    return true;
}

// For bright exposures the beam is unblanked before each one and blanked again after it, so it is
// blanked between exposures and on return. Example, count 3: unblank, expose and blank, three
// times. A stop is checked before each exposure.
bool CFFlatField::SumExposures(CFEMCam& em, int32_t count, bool dark, BlankedBeam& beam,
                               std::vector<float>& sum, int32_t& nx, int32_t& ny) {
    for (int32_t i = 0; i < count; ++i) {
        if (StopRequested()) {
            Context.Log->LogResult(kReferencesKept);
            return false;
        }
        Context.Log->LogResultF(dark ? "#%2d:" : "#%2d", i);
        if (!dark && !beam.Set(false)) return false;
        if (!AddExposure(em, dark, sum, nx, ny)) return false;
        if (!dark && !beam.Set(true)) return false;
    }
    return true;
}

void CFFlatField::CalibrateDarkGain() {
    ILog& log = *Context.Log;
    log.LogResult("Start to calibrate Dark and Gain.");
    int32_t nD, nB;
    {
        std::lock_guard lock(SettingsLock);
        nD = NDark;
        nB = NBright;
    }
    CFEMCam* em = Context.ModuleAt<CFEMCam>(ModuleEMCam);
    // The counts are checked before the beam is touched, so a refusal leaves it as it was.
    if (nD < 1 || nB < 1) {
        log.LogErrorF("N Dark and N Bright must be 1 or more. %s", kReferencesKept);
        return;
    }
    if (em == nullptr) return;
    std::vector<float> darkSum, brightSum;
    int32_t nx = 0, ny = 0;
    {
        // The block ends before the references are computed, so an early return unblanks the beam
        // through the destructor. A failure of the last Set(false) ends the calibration with its
        // own line.
        BlankedBeam beam(*this);
        if (!beam.Set(true)) return;
        log.LogResult("Dark Image");
        if (!SumExposures(*em, nD, true, beam, darkSum, nx, ny)) return;
        log.LogResult("Bright Image");
        if (!SumExposures(*em, nB, false, beam, brightSum, nx, ny)) return;
        if (!beam.Set(false)) return;
    }
    log.LogResult("Calculating Dark and Gain");
    // The sums are moved in with their exposure counts; brighter is false when the bright minus
    // dark mean is not above zero.
    const FlatFieldReferences r = MakeFlatFieldReferences(std::move(darkSum), nD, std::move(brightSum), nB);
    if (!r.brighter) {
        log.LogErrorF(
            "The bright images are not brighter than the dark ones (Bright - Dark mean %.4f): is the "
            "beam on? %s",
            r.diffMean, kReferencesKept);
        return;
    }
    log.LogResultF("1) Dark   Mean,Min,Max : %7.2lf %7.2f %7.2f", r.darkMean, r.darkMin, r.darkMax);
    log.LogResultF("2) Bright Mean,Min,Max : %7.2lf %7.2f %7.2f", r.diffMean, r.diffMin, r.diffMax);
    log.LogResultF("3) Gain   Mean,Min,Max : %7.4lf %7.4f %7.4f", r.gainMean, r.gainMin, r.gainMax);
    {
        // The in-memory references are replaced before the files are written, so a write failure
        // below leaves the new ones in memory and the old files on disk.
        std::lock_guard lock(SettingsLock);
        DarkRef = r.dark;
        GainRef = r.gain;
        DarkNx = GainNx = nx;
        DarkNy = GainNy = ny;
    }
    SaveReferences(r, nx, ny);
}

void CFFlatField::SaveReferences(const FlatFieldReferences& r, int32_t nx, int32_t ny) {
    ILog& log = *Context.Log;
    log.LogResult("Save Dark and Gain to MRC file");
    const std::filesystem::path darkFile = win::ProgramPath(kDarkFile);
    const std::filesystem::path gainFile = win::ProgramPath(kGainFile);
    std::error_code error;
    std::filesystem::create_directories(darkFile.parent_path(), error);
    // Both files are written whole before either replaces its old one, so that a failure leaves both old.
    win::ReplacingFile darkTarget(darkFile);
    win::ReplacingFile gainTarget(gainFile);
    if (!WriteReference(darkTarget, r.dark, nx, ny, r.darkMin, r.darkMax, r.darkMean)) {
        log.LogError("Failed to write Dark Reference to file");
        return;
    }
    if (!WriteReference(gainTarget, r.gain, nx, ny, r.gainMin, r.gainMax, r.gainMean)) {
        log.LogError("Failed to write Gain Reference to file");
        return;
    }
    if (!darkTarget.Commit()) {
        log.LogError("Failed to write Dark Reference to file");
        return;
    }
    if (!gainTarget.Commit()) {
        log.LogError("Failed to write Gain Reference to file");
        return;
    }
    {
        std::lock_guard lock(SettingsLock);
        PropertyText(darkFile.string(), DarkPath, sizeof DarkPath);
        PropertyText(gainFile.string(), GainPath, sizeof GainPath);
    }
    log.LogResultF("Dark: %s", darkFile.c_str());
    // The dark reference is shown within plus or minus 2, the gain within plus or minus 10.
    ShowReference(r.dark, nx, ny, 2.0f, Context.ImageWindow);
    log.LogResultF("Gain: %s", gainFile.c_str());
    ShowReference(r.gain, nx, ny, 10.0f, Context.SpectrumWindow);
    ShowChangedSettings();
    log.LogResult("Done. Current Dark and Gain Reference are updated.");
}

bool CFFlatField::WriteReference(win::ReplacingFile& target, const std::vector<float>& pixels, int32_t nx,
                                 int32_t ny, float minimum, float maximum, double mean) {
    MRC file;
    // A zero from open means no stream could be made for the new file.
    if (file.open(target.NewStream()) == 0) return false;
    MRCHeader header{};
    SetFloatImageFields(header, nx, ny, minimum, maximum, static_cast<float>(mean));
    {
        std::lock_guard lock(SettingsLock);
        std::memcpy(header.label[0], Label, sizeof Label);
    }
    file.setHeader(&header);
    // The write is checked against the byte count, for example 1024 x 1024 floats is 4194304
    // bytes. Close runs even after a short write, and both must succeed.
    const bool written = file.write2DIm(const_cast<float*>(pixels.data())) ==
                         static_cast<int64_t>(pixels.size() * sizeof(float));
    return file.close() && written;
}

// Square references from 2 x 2 up are binned into the window; others are not shown.
void CFFlatField::ShowReference(const std::vector<float>& pixels, int32_t nx, int32_t ny, float limit,
                                ui::Picture& window) {
    if (nx != ny || nx < 2) return;
    // limit and -limit are passed as the two ends of the display range.
    BinFloatToDisplay(pixels.data(), nx, DisplayImage.data(), DisplaySize, limit, -limit);
    window.SetImage(DisplayImage.data());
}
