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
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FloatImageHeader.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/TemClient.h"

namespace {

constexpr const char* kMrcFilter = "MRC Files(*.mrc)|*.mrc|All Files(*.*)|*.*||";
constexpr const char* kGainFile = "\\FlatField\\GainRef.mrc";
constexpr const char* kDarkFile = "\\FlatField\\DarkRef.mrc";
constexpr const char* kReferencesKept = "Calibration is stopped; the references are not changed.";

// Whether the bright exposures stand clearly above the dark ones: the mean of their difference more than
// five standard errors above zero. Without beam the difference is zero, or noise around it.
bool ClearlyBrighter(double diffMean, double diffMeanSquare, size_t n) {
    const double variance = std::max(0.0, diffMeanSquare - diffMean * diffMean);
    return diffMean > 0.0 && diffMean > 5.0 * std::sqrt(variance / static_cast<double>(n));
}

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
        reference.pixels.resize(static_cast<size_t>(header.nx) * header.ny);
        if (file.read2DIm_32bit(reference.pixels.data(), 0) != file.getImSize()) return std::nullopt;
        reference.nx = header.nx;
        reference.ny = header.ny;
        std::memcpy(reference.label, header.label[0], sizeof reference.label - 1);
        return reference;
    }
};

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

void CFFlatField::Init() {
    Register();
    DisplaySize = kDisplaySide;
    DisplayImage.assign(static_cast<size_t>(DisplaySize) * DisplaySize, 0);
}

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
    Context.Log->LogSettingChangeF("Label: %s", reference->label);
    return true;
}

bool CFFlatField::Start() {
    return StartWorker([this] { Correct(); });
}

bool CFFlatField::StartCalibration() {
    return StartWorker([this] { CalibrateDarkGain(); });
}

bool CFFlatField::ApplyProperties() {
    const PropertyTable table = Properties();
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
    if (!corrected_.Admit(edited.Acquisition(), *Context.Log, Name, "corrected")) return;
    float* image = edited.Pixels();
    const int32_t nx = edited.Nx();
    const int32_t ny = edited.Ny();
    std::lock_guard lock(SettingsLock);
    if (DarkRef.empty() || GainRef.empty() || DarkNx != nx || DarkNy != ny || GainNx != nx || GainNy != ny) {
        Context.Log->LogError("No Dark or Gain reference were found or wrong reference size!");
        Context.Log->LogError("The acquire image will NOT be corrected by Gain/Dark reference!");
        return;
    }
    const size_t count = static_cast<size_t>(nx) * ny;
    const float* dark = DarkRef.data();
    const float* gain = GainRef.data();
    for (size_t k = 0; k < count; ++k) {
        image[k] = static_cast<float>((static_cast<long double>(image[k]) - dark[k]) * gain[k]);
    }
    corrected_.Handled(edited.Acquisition());
}

bool CFFlatField::BlankBeam(bool blank) {
    TemMessage message;
    message.command = TEM_BLANK_BEAM;
    message.flag = blank ? 1 : 0;
    if (Context.Tem != nullptr && Context.Tem->SendCommand(message)) return true;
    Context.Log->LogErrorF("TEM return an SOCKET error. The beam isn't %s. %s",
                           blank ? "blanked" : "unblanked", kReferencesKept);
    return false;
}

bool CFFlatField::AddExposure(CFEMCam& em, std::vector<float>& sum, int32_t& nx, int32_t& ny) {
    if (!em.Start()) {
        Context.Log->LogErrorF("EM Camera can't be started. %s", kReferencesKept);
        return false;
    }
    em.DoneEvent.Wait();
    if (!em.LastRunAcquired) {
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
    if (nD < 1 || nB < 1) {
        log.LogErrorF("N Dark and N Bright must be 1 or more. %s", kReferencesKept);
        return;
    }
    if (em == nullptr || !BlankBeam(true)) return;

    std::vector<float> dark, gain;
    int32_t nx = 0, ny = 0;
    log.LogResult("Dark Image");
    em->ZeroIsAnImage = true;
    for (int32_t i = 0; i < nD; ++i) {
        log.LogResultF("#%2d:", i);
        if (!AddExposure(*em, dark, nx, ny)) {
            em->ZeroIsAnImage = false;
            BlankBeam(false);
            return;
        }
    }
    em->ZeroIsAnImage = false;
    log.LogResult("Bright Image");
    for (int32_t i = 0; i < nB; ++i) {
        log.LogResultF("#%2d", i);
        if (!BlankBeam(false) || !AddExposure(*em, gain, nx, ny) || !BlankBeam(true)) return;
    }
    if (!BlankBeam(false)) return;
    log.LogResult("Calculating Dark and Gain");

    const size_t n = dark.size();
    const float darkCount = static_cast<float>(nD);
    const float brightCount = static_cast<float>(nB);
    float darkMin = 0, darkMax = 0, diffMin = 0, diffMax = 0;
    long double darkSum = 0, diffSum = 0, diffSquares = 0;
    for (size_t k = 0; k < n; ++k) {
        const float d = dark[k] / darkCount;
        const float b = gain[k] / brightCount;
        const float q = b - d;
        dark[k] = d;
        gain[k] = q;
        if (k == 0) {
            darkMin = darkMax = d;
            diffMin = diffMax = q;
        }
        darkMin = std::min(darkMin, d);
        darkMax = std::max(darkMax, d);
        diffMin = std::min(diffMin, q);
        diffMax = std::max(diffMax, q);
        darkSum += d;
        diffSum += q;
        diffSquares += static_cast<long double>(q) * q;
    }
    const double darkMean = static_cast<double>(darkSum / n);
    const double diffMean = static_cast<double>(diffSum / n);
    if (!ClearlyBrighter(diffMean, static_cast<double>(diffSquares / n), n)) {
        log.LogErrorF(
            "The bright images are not brighter than the dark ones (Bright - Dark mean %.4f): is the "
            "beam on? %s",
            diffMean, kReferencesKept);
        return;
    }
    float gainMin = 1000.0f, gainMax = -1000.0f;
    long double gainSum = 0;
    for (size_t k = 0; k < n; ++k) {
        const float q = gain[k];
        if (q == 0.0f) continue;  // a dead pixel keeps gain 0 and stays out of the range
        const float g = static_cast<float>(diffMean / q);
        gain[k] = g;
        gainMin = std::min(gainMin, g);
        gainMax = std::max(gainMax, g);
        gainSum += g;
    }
    const double gainMean = static_cast<double>(gainSum / n);
    log.LogResultF("1) Dark   Mean,Min,Max : %7.2lf %7.2f %7.2f", darkMean, darkMin, darkMax);
    log.LogResultF("2) Bright Mean,Min,Max : %7.2lf %7.2f %7.2f", diffMean, diffMin, diffMax);
    log.LogResultF("3) Gain   Mean,Min,Max : %7.4lf %7.4f %7.4f", gainMean, gainMin, gainMax);
    {
        std::lock_guard lock(SettingsLock);
        DarkRef = dark;
        GainRef = gain;
        DarkNx = GainNx = nx;
        DarkNy = GainNy = ny;
    }

    log.LogResult("Save Dark and Gain to MRC file");
    const std::filesystem::path darkFile = win::ProgramPath(kDarkFile);
    const std::filesystem::path gainFile = win::ProgramPath(kGainFile);
    std::error_code error;
    std::filesystem::create_directories(darkFile.parent_path(), error);
    // Both files are written whole before either replaces its old one, so that a failure leaves both old.
    win::ReplacingFile darkTarget(darkFile);
    win::ReplacingFile gainTarget(gainFile);
    if (!WriteReference(darkTarget, dark, nx, ny, darkMin, darkMax, darkMean)) {
        log.LogError("Failed to write Dark Reference to file");
        return;
    }
    if (!WriteReference(gainTarget, gain, nx, ny, gainMin, gainMax, gainMean)) {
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
    ShowReference(dark, nx, ny, 2.0f, Context.ImageWindow);
    log.LogResultF("Gain: %s", gainFile.c_str());
    ShowReference(gain, nx, ny, 10.0f, Context.SpectrumWindow);
    ShowChangedSettings();
    log.LogResult("Done. Current Dark and Gain Reference are updated.");
}

bool CFFlatField::WriteReference(win::ReplacingFile& target, const std::vector<float>& pixels, int32_t nx,
                                 int32_t ny, float minimum, float maximum, double mean) {
    MRC file;
    if (file.open(target.NewStream()) == 0) return false;
    MRCHeader header{};
    SetFloatImageFields(header, nx, ny, minimum, maximum, static_cast<float>(mean));
    {
        std::lock_guard lock(SettingsLock);
        std::memcpy(header.label[0], Label, sizeof Label);
    }
    file.setHeader(&header);
    const bool written = file.write2DIm(const_cast<float*>(pixels.data())) ==
                         static_cast<int64_t>(pixels.size() * sizeof(float));
    return file.close() && written;
}

// Square references from 2 x 2 up are binned into the window; others are not shown.
void CFFlatField::ShowReference(const std::vector<float>& pixels, int32_t nx, int32_t ny, float limit,
                                ui::Picture& window) {
    if (nx != ny || nx < 2) return;
    BinFloatToDisplay(pixels.data(), nx, DisplayImage.data(), DisplaySize, limit, -limit);
    window.SetImage(DisplayImage.data());
}
