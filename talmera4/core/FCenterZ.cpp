/*
 * Measures defocus from the EM camera module's current image and turns its difference from the
 * TEM's defocus into a stage Z move. Init sizes SpectrumBuffer and RadialProfile once and builds
 * an in-place real-to-complex FFT plan over SpectrumBuffer. GetImageDefocus copies each central
 * tile into that buffer, transforms it, averages its power spectrum radially and sums the tile
 * profiles before one fit with ScanDefocus. CenterZHeight reads the TEM defocus, measures, lets
 * HeightChange bound the change and sets Z to the read height plus it.
 */
#include "talmera4/core/FCenterZ.h"

#include <algorithm>
#include <cmath>

#include "talmera4/core/FEMCam.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/InstrumentSteps.h"
#include "talmera4/core/TemClient.h"
#include "talmera4/core/TemValues.h"

namespace {

constexpr const char* kCaller = "Defocus and Center Height";

constexpr int32_t kBackgroundReach = 6;
constexpr int32_t kMaxTilesAcross = 4;

}  // namespace

SettingsTable CFCenterZ::Settings() {
    SettingsTable table;
    table.Field("Tilted", 0, Tilted, 0);
    AddFitFields(table, 1);
    return table;
}

PropertyTable CFCenterZ::Properties() {
    PropertyTable table;
    table.Group("Image").Bool(
        "Tilted", Tilted, "Whether a tilted image, decide which method will be used to determine defocus");
    AddFitProperties(table, "Pixel size in Exposure mode");
    return table;
}

void CFCenterZ::Init() {
    Register();
    TileSize = 512;
    // The plan points into SpectrumBuffer's storage, so the buffer must not be reassigned once the
    // plan exists; a later Init keeps both.
    if (FftPlan) return;  // buffers and plan are made once
    SpectrumBuffer.assign(PaddedSize(TileSize), 0.0);
    RadialProfile.assign(TileSize / 2 + 1, 0.0f);
    double* data = SpectrumBuffer.data();
    const int32_t n = TileSize;
    // FFTW_ESTIMATE builds the plan without trial transforms on the buffer.
    FftPlan = std::make_unique<FftwDoublePlan>([data, n] {
        return fftw_plan_dft_r2c_2d(n, n, data, reinterpret_cast<fftw_complex*>(data), FFTW_ESTIMATE);
    });
}

bool CFCenterZ::Start() {
    return StartWorker([this] { CenterZHeight(); });
}

bool CFCenterZ::Command(TemMessage& message, const char* what) {
    return SendTemCommand(Context, message, kCaller, what);
}

std::optional<float> CFCenterZ::GetImageDefocus() {
    // The run and the ribbon command's measurement share the buffers and the plan, so they take
    // turns.
    std::lock_guard measuring(measureLock_);
    const int32_t T = TileSize;
    CFEMCam* em = Context.ModuleAt<CFEMCam>(ModuleEMCam);
    const EmImageReader image = ReadEmImage(Context);
    // The image must hold at least one whole tile in each direction, and Init must have built the
    // plan.
    if (!image || image.Nx() < T || image.Ny() < T || !FftPlan) {
        Context.Log->LogErrorF(
            "Defocus and Center Height: no EM image of at least %d x %d pixels to measure.", T, T);
        return std::nullopt;
    }
    const std::optional<double> ht = ReadTemValue(Context, TEM_GET_HT, kCaller, "the high-tension request");
    if (!ht) return std::nullopt;

    const int32_t nx = image.Nx(), ny = image.Ny();
    bool tilted = false;
    {
        std::lock_guard lock(SettingsLock);
        tilted = Tilted != 0;
    }
    // Untilted images give a block of up to 4 x 4 tiles, and tilted ones a single column as tall
    // as fits. A 2048 x 1024 image gives 4 columns by 2 rows, or 1 column of 2 when tilted.
    const int32_t columns = tilted ? 1 : std::min(nx / T, kMaxTilesAcross);
    const int32_t rows = tilted ? ny / T : std::min(ny / T, kMaxTilesAcross);

    std::fill(RadialProfile.begin(), RadialProfile.end(), 0.0f);
    std::vector<float> tileProfile(RadialProfile.size());
    for (int32_t c = 0; c < columns; ++c) {
        for (int32_t r = 0; r < rows; ++r) {
            // The tiles are centred on the image: with nx 2048, T 512 and 4 columns, left is 0,
            // 512, 1024 and 1536.
            const int32_t left = nx / 2 - (T / 2) * columns + c * T;
            const int32_t top = ny / 2 - (T / 2) * rows + r * T;
            CopyFloatBox(SpectrumBuffer.data(), image.Pixels(), nx, left, top, T);
            // The copy must come first, since Execute transforms SpectrumBuffer in place.
            FftPlan->Execute();
            TransformToPower(SpectrumBuffer.data(), T);
            RadialAverage(SpectrumBuffer.data(), tileProfile.data(), T, kBackgroundReach);
            for (size_t i = 0; i < tileProfile.size(); ++i) RadialProfile[i] += tileProfile[i];
        }
    }
    const float tiles = static_cast<float>(rows * columns);
    // The sum becomes the mean over the tiles; rows * columns is at least 1 because the image
    // holds one tile each way.
    for (float& value : RadialProfile) value /= tiles;

    int32_t binX;
    {
        std::lock_guard lock(em->SettingsLock);
        binX = em->BinX;
    }
    DefocusFitSettings fit;
    {
        std::lock_guard lock(SettingsLock);
        fit = FitSettings(static_cast<float>(*ht), static_cast<float>(binX) * PixelSize, TileSize,
                          kBackgroundReach);
    }
    const DefocusScanResult result = ScanDefocus(RadialProfile.data(), fit, *Context.Log);
    if (!result.valid) {
        Context.Log->LogError("Defocus and Center Height: no defocus fits the acquired image.");
        return std::nullopt;
    }
    Context.Log->LogResultF(
        "Defocus of the acquired image is %.0fA, CC is %.4f.  ( %d * %d central image region is used to "
        "determine defocus )",
        std::fabs(result.defocus), result.correlation, rows * T, columns * T);
    // Signed, unlike the logged magnitude; HeightChange refuses the negative ones.
    return result.defocus;
}

bool CFCenterZ::CenterZHeight() {
    const std::optional<double> defocus =
        ReadTemValue(Context, TEM_GET_DEFOCUS, kCaller, "the defocus request");
    if (!defocus) return false;
    const std::optional<float> measured = GetImageDefocus();
    if (!measured) return false;
    const std::optional<double> change = HeightChange(*defocus, *measured);
    if (!change) return false;
    const std::optional<double> z =
        ReadTemValue(Context, TEM_GET_STAGE_Z, kCaller, "the stage height request");
    if (!z) return false;
    TemMessage set;
    set.command = TEM_SET_STAGE_Z;
    // Both the height just read and the change are in metres.
    set.value1 = *z + *change;
    return Command(set, "the stage height change");
}

std::optional<double> CFCenterZ::HeightChange(double temDefocus, float measured) {
    // Converts A to metres with the sign flipped: measured 2000 A gives m = -2e-7.
    const double m = -static_cast<double>(measured) / 1e10;
    if (m > 0) {
        Context.Log->LogError("CenterZHeight calculate a wrong defocus value.");
        return std::nullopt;
    }
    // With temDefocus -1e-7 and m -2e-7, the change is 1e-7 m.
    const double change = temDefocus - m;
    // Written with ! so that a NaN change is refused along with one beyond 1e-6 m.
    if (!(std::fabs(change) <= kZChangeLimit)) {
        Context.Log->LogError("CenterZHeight stop a large change in Z Height.");
        return std::nullopt;
    }
    return change;
}
