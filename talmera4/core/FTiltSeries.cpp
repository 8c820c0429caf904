/*
 * Runs a tilt series. It reads the stage pose, then steps the tilt from the start angle to the end
 * angle. At each angle it acquires an image through the EM camera and flat-field modules, measures
 * its defocus from the power spectrum of a column of tiles, labels it, shows it and saves it. It
 * then moves the stage in XY by the summed image shift and in Z by the change of defocus since the
 * first image. Track carries the reference defocus, the summed shifts and the scale from image to
 * image, and PreviousBinned and CurrentBinned trade places by swap. The stage goes back to the
 * start pose after the last angle, a stop or a failure.
 */
#include "talmera4/core/FTiltSeries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "talmera4/core/DefocusScan.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/InstrumentSteps.h"
#include "talmera4/core/TemClient.h"
#include "talmera4/core/TemValues.h"

namespace {
// Any start or end beyond plus or minus 70 degrees makes TiltAngles return no angles, so nothing
// moves.
constexpr int32_t kMaxAngle = 70;
// The same reach goes to RadialAverage and to FitSettings, so the profile and the fit agree.
constexpr int32_t kBackgroundReach = 6;
}  // namespace

// The sign of step is ignored and taken from the direction. Step 5 from -40 to 40 gives s = 5 and
// n = 16, so 17 angles. Step 15 over the same range gives n = 5 and stops at 35, short of the end.
// Start equal to end gives one angle, and step 0 gives none.
std::vector<int32_t> TiltAngles(int32_t step, int32_t start, int32_t end) {
    std::vector<int32_t> angles;
    if (step == 0 || std::abs(start) > kMaxAngle || std::abs(end) > kMaxAngle) return angles;
    const int32_t s = start < end ? std::abs(step) : -std::abs(step);
    const int32_t n = (end - start) / s;
    for (int32_t i = 0; i <= n; ++i) angles.push_back(start + i * s);
    return angles;
}

// DefocusOfImage calls MeasureDefocus, and SeriesImage uses it once per image.
CFTiltSeries::CFTiltSeries(ModuleContext& context)
    : CFunction(context, ModuleTiltSeries), DefocusOfImage([this] { return MeasureDefocus(); }) {}

void CFTiltSeries::Init() {
    Register();
    // Init may run again; the buffers and the in-place plan bound to SpectrumBuffer's data are
    // made only the first time.
    if (FftPlan) return;  // buffers and plan are made once
    SpectrumBuffer.assign(PaddedSize(TileSize), 0.0);
    RadialProfile.assign(TileSize / 2 + 1, 0.0f);
    PreviousBinned.assign(static_cast<size_t>(BinnedSize) * BinnedSize, 0.0f);
    CurrentBinned.assign(static_cast<size_t>(BinnedSize) * BinnedSize, 0.0f);
    double* data = SpectrumBuffer.data();
    // The plan transforms SpectrumBuffer in place, so each Execute works on whatever tile was
    // copied there last.
    FftPlan = std::make_unique<FftwDoublePlan>([data] {
        return fftw_plan_dft_r2c_2d(TileSize, TileSize, data, reinterpret_cast<fftw_complex*>(data),
                                    FFTW_ESTIMATE);
    });
}

SettingsTable CFTiltSeries::Settings() {
    SettingsTable table;
    AddFitFields(table, 0);
    table.Field("AngleStep", 32, AngleStep, 5)
        .Field("StartAngle", 36, StartAngle, -40)
        .Field("EndAngle", 40, EndAngle, 40)
        .Field("TimeInterval", 44, TimeInterval, 10000);
    return table;
}

PropertyTable CFTiltSeries::Properties() {
    PropertyTable table;
    table.Group("Tilt Angle")
        .Int("Start", StartAngle, "The starting tilt angle in degree")
        .Int("End", EndAngle, "The ending tilt angle in degree")
        .Int("Step", AngleStep, "Tilt step in degree")
        .Int("TimeInterval(ms)", TimeInterval, "Time used to wait for the holder becoming stable");
    AddFitProperties(table, "Pixel size in Focus mode");
    return table;
}

bool CFTiltSeries::Start() {
    // The angles are copied under the settings lock once, so edits during a run do not change its
    // list.
    return StartWorker([this] {
        int32_t step, start, end;
        {
            std::lock_guard lock(SettingsLock);
            step = AngleStep;
            start = StartAngle;
            end = EndAngle;
        }
        RunSeries(step, start, end);
    });
}

// Flat-field runs only after the EM camera module succeeds.
bool CFTiltSeries::AcquireImage() {
    return RunModule(Context, ModuleEMCam, Name) && RunModule(Context, ModuleFlatField, Name);
}

bool CFTiltSeries::ShowAndSave() {
    return RunModule(Context, ModuleShowImage, Name) && RunModule(Context, ModuleSaveImage, Name);
}

bool CFTiltSeries::ImageFits(const EmImageReader& image, int32_t& side) {
    side = image ? image.Nx() : 0;
    // A null image gives side 0 and fails here. The side must divide by BinnedSize so BinAverage
    // bins by a whole factor.
    if (side > 0 && side == image.Ny() && side % BinnedSize == 0) return true;
    Context.Log->LogError("Tilt Series needs a square image whose side is a multiple of 1024.");
    return false;
}

void CFTiltSeries::SetLabels(float defocus, int32_t dx, int32_t dy) {
    const EmImageEditor image = EditEmImage(Context);
    MRCHeader& header = image.Header();
    // Nine labels are counted, and this method writes only labels 7 and 8.
    header.nlabl = 9;
    // A label is 80 characters, NUL-padded, without a terminator when full.
    auto write = [](char(&label)[80], const char* text) {
        std::memset(label, 0, sizeof label);
        // Text longer than 80 characters is cut, and a full label keeps no terminator.
        std::memcpy(label, text, std::min(std::strlen(text), sizeof label));
    };
    char text[128];
    std::snprintf(text, sizeof text, " MeasuredDefocus(A).... %.0f", static_cast<double>(defocus));
    write(header.label[7], text);
    std::snprintf(text, sizeof text, " Relative XY shfit..... %5d %5d", dx, dy);
    write(header.label[8], text);
}

void CFTiltSeries::CorrectXY(int32_t tx, int32_t ty, float scale, float pixelSize) {
    // A summed shift at or above kMaxTrackedShift in either axis is not corrected at all.
    if (std::abs(tx) >= kMaxTrackedShift || std::abs(ty) >= kMaxTrackedShift) {
        Context.Log->LogResult("XY shift isn't corrected");
        return;
    }
    double x = 0.0, y = 0.0;
    if (!TemGet(Context, TEM_GET_STAGE_X, x) || !TemGet(Context, TEM_GET_STAGE_Y, y)) {
        LogFailureUnlessCut(Context,
                            "Tilt Series failed to read the stage position; XY shift isn't corrected.");
        return;
    }
    // The stage X follows the image's y shift and the stage Y follows its x shift. Binned pixels
    // times scale give image pixels, times the pixel size in angstrom, times 1e-10 give metres.
    // For example, ty = 3, scale 4 and 2 Å per pixel give 24 Å, so 2.4e-9 is taken off X.
    TemSet(Context, TEM_SET_STAGE_XY, x - ty * pixelSize * scale * 1e-10, y - tx * pixelSize * scale * 1e-10);
    Context.Log->LogResult("XY shift is corrected");
}

// The pose is restored in the order tilt, then XY, then Z.
void CFTiltSeries::Restore(const Pose& pose) {
    // The way back is taken also after a stop; only its settling waits are cut short.
    TemSet(Context, TEM_SET_STAGE_ALPHA, pose.alpha);
    SleepUnlessStopped(kRestoreSettleMs);
    TemSet(Context, TEM_SET_STAGE_XY, pose.x, pose.y);
    SleepUnlessStopped(kRestoreSettleMs);
    TemSet(Context, TEM_SET_STAGE_Z, pose.z);
}

bool CFTiltSeries::Stopped(size_t done, size_t count) {
    if (!StopRequested()) return false;
    Context.Log->LogResultF("Tilt Series is stopped at image %zu/%zu", done, count);
    return true;
}

// What the series carries from image to image.
struct CFTiltSeries::Track {
    int32_t timeInterval = 0;
    float pixelSize = 1.0f;
    // The first image's fitted defocus, of either sign, is the reference of the Z correction; without a fit
    // there is none.
    std::optional<float> reference;
    int32_t tx = 0, ty = 0;  // the image shifts added up, binned pixels
    float scale = 1.0f;      // image pixels per binned pixel
};

void CFTiltSeries::RunSeries(int32_t step, int32_t start, int32_t end) {
    const std::vector<int32_t> angles = TiltAngles(step, start, end);
    if (angles.empty()) return;
    Pose pose;
    // Any failed read returns before the first tilt, so the stage is never moved without a pose to
    // return to.
    if (!TemGet(Context, TEM_GET_STAGE_X, pose.x) || !TemGet(Context, TEM_GET_STAGE_Y, pose.y) ||
        !TemGet(Context, TEM_GET_STAGE_Z, pose.z) || !TemGet(Context, TEM_GET_STAGE_ALPHA, pose.alpha)) {
        LogFailureUnlessCut(Context, "Tilt Series failed to read the stage position; nothing is moved.");
        return;
    }
    Track track;
    {
        std::lock_guard lock(SettingsLock);
        track.timeInterval = TimeInterval;
        track.pixelSize = PixelSize;
    }
    for (size_t i = 0; i < angles.size(); ++i) {
        // A stop is checked both before the tilt and after the settling, and any break still
        // reaches Restore.
        if (Stopped(i, angles.size())) break;
        TiltAndSettle(i, angles[i], pose.alpha, track.timeInterval);
        if (Stopped(i, angles.size()) || !AcquireImage() || !SeriesImage(i, angles[i], track)) break;
    }
    Restore(pose);
}

void CFTiltSeries::TiltAndSettle(size_t i, int32_t angle, double startAlpha, int32_t timeInterval) {
    TemSet(Context, TEM_SET_STAGE_ALPHA, angle);
    // Later angles wait TimeInterval, with a negative value taken as 0. The first angle waits only
    // when it differs from the start tilt by more than 0.1 degrees.
    if (i > 0) {
        SleepUnlessStopped(static_cast<uint32_t>(std::max(0, timeInterval)));
    } else if (std::fabs(angle - startAlpha) > 0.1) {
        SleepUnlessStopped(FirstTiltSettleMs);
    }
}

bool CFTiltSeries::SeriesImage(size_t i, int32_t angle, Track& track) {
    {
        // Held only here: the measurement takes the image again and the labels change it.
        const EmImageReader image = ReadEmImage(Context);
        int32_t side = 0;
        if (!ImageFits(image, side)) return false;
        std::vector<float>& binned = i == 0 ? PreviousBinned : CurrentBinned;
        BinAverage(binned.data(), image.Pixels(), side, BinnedSize);
        // An image side four times BinnedSize gives a scale of 4.
        track.scale = static_cast<float>(side) / BinnedSize;
    }
    const std::optional<float> measured = DefocusOfImage();
    // A failed fit labels the image with 0. On the first image it leaves the reference empty, so Z
    // is never corrected in this series.
    const float defocus = measured.value_or(0.0f);
    if (i == 0) {
        track.reference = measured;
        SetLabels(defocus, 0, 0);
        if (!ShowAndSave()) return false;
        Context.Log->LogResultF("#0 TiltAngle=%3d    Xshift=0(A)    Yshift=0(A)    Zshift=0(A)", angle);
        return true;
    }
    // The labels get this step's shift in image pixels, while CorrectXY gets the running total in
    // binned pixels.
    const PixelShift shift = ImageShift(PreviousBinned.data(), CurrentBinned.data(), BinnedSize, BinnedSize);
    track.tx += shift.x;
    track.ty += shift.y;
    SetLabels(defocus, static_cast<int32_t>(shift.x * track.scale),
              static_cast<int32_t>(shift.y * track.scale));
    if (!ShowAndSave()) return false;
    CorrectXY(track.tx, track.ty, track.scale, track.pixelSize);
    const float zShift = CorrectZ(measured, track.reference);
    // Swapping buffers makes this image the reference for the next shift, so it only happens after
    // the image was saved.
    PreviousBinned.swap(CurrentBinned);
    // X is logged from ty and Y from tx, the same pairing of axes that CorrectXY uses for the
    // stage.
    Context.Log->LogResultF(
        "#%d TiltAngle=%3d    Xshift=%.0f(A)    Yshift=%.0f(A)    Zshift=%.0f(A)", static_cast<int>(i), angle,
        static_cast<double>(-track.ty * track.pixelSize * track.scale),
        static_cast<double>(-track.tx * track.pixelSize * track.scale), static_cast<double>(zShift));
    return true;
}

float CFTiltSeries::CorrectZ(const std::optional<float>& measured, const std::optional<float>& reference) {
    double z = 0.0;
    // Z moves only when both defocus values exist, the measured value is not negative and the
    // change is under 10000 Å. For example, measured 21000 against reference 20000 raises Z by
    // 1e-7 m and returns 1000, while a change of 12000 leaves Z alone.
    if (reference && measured && *measured >= 0.0f && std::fabs(*measured - *reference) < 10000.0f &&
        TemGet(Context, TEM_GET_STAGE_Z, z)) {
        TemSet(Context, TEM_SET_STAGE_Z, z + (*measured - *reference) * 1e-10);
        Context.Log->LogResult("Z height is corrected");
        return *measured - *reference;
    }
    Context.Log->LogResult("Z height isn't corrected");
    return 0.0f;
}

std::optional<float> CFTiltSeries::MeasureDefocus() {
    const EmImageReader image = ReadEmImage(Context);
    const int32_t T = TileSize;
    if (!image || image.Nx() < T || image.Ny() < T || !FftPlan) {
        Context.Log->LogErrorF("Tilt Series: no EM image of at least %d x %d pixels to measure.", T, T);
        return std::nullopt;
    }
    const std::optional<double> ht =
        ReadTemValue(Context, TEM_GET_HT, "Tilt Series", "the high-tension request");
    if (!ht) return std::nullopt;
    const int32_t nx = image.Nx();
    // The integer division drops any partial tile at the bottom. Since Ny is at least T, there is
    // at least one tile, so the average below never divides by zero.
    const int32_t tiles = image.Ny() / T;  // one column of tiles down the image's height
    std::fill(RadialProfile.begin(), RadialProfile.end(), 0.0f);
    std::vector<float> tileProfile(RadialProfile.size());
    for (int32_t t = 0; t < tiles; ++t) {
        // Each box is T wide, centred on the middle column, with its top at t * T.
        CopyFloatBox(SpectrumBuffer.data(), image.Pixels(), nx, nx / 2 - T / 2, t * T, T);
        FftPlan->Execute();
        TransformToPower(SpectrumBuffer.data(), T);
        RadialAverage(SpectrumBuffer.data(), tileProfile.data(), T, kBackgroundReach);
        for (size_t k = 0; k < tileProfile.size(); ++k) RadialProfile[k] += tileProfile[k];
    }
    for (float& value : RadialProfile) value /= static_cast<float>(tiles);
    DefocusFitSettings fit;
    {
        std::lock_guard lock(SettingsLock);
        // The fit takes the high tension read above together with the pixel size read under the
        // lock.
        fit = FitSettings(static_cast<float>(*ht), PixelSize, T, kBackgroundReach);
    }
    const DefocusScanResult result = ScanDefocus(RadialProfile.data(), fit, *Context.Log);
    if (!result.valid) {
        Context.Log->LogError("Tilt Series: no defocus fits the acquired image.");
        return std::nullopt;
    }
    Context.Log->LogResultF("Defocus is %.0fA, CC is %.4f", static_cast<double>(result.defocus),
                            static_cast<double>(result.correlation));
    return result.defocus;
}
