#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "talmera4/core/CtfFitFields.h"
#include "talmera4/core/EmImage.h"
#include "talmera4/core/FftwDoublePlan.h"
#include "talmera4/core/Function.h"

// The angles of a tilt series from start towards end by |step| degrees; empty for step 0 or an end beyond
// 70 degrees. The last angle falls short of end when the range is not a multiple of the step.
std::vector<int32_t> TiltAngles(int32_t step, int32_t start, int32_t end);

// Module 10, "Tilt Series": EM images over a range of stage tilts, each corrected, saved and displayed
// through the other modules, with the specimen followed in X and Y by correlation of binned images and
// in Z by the measured defocus; the stage returns to its tilt and position at the end. A stop request ends
// the series before its next tilt or during its wait after one.
class CFTiltSeries final : public CFunction, public CtfFitFields {
public:
    static constexpr int32_t TileSize = 512;
    static constexpr int32_t BinnedSize = 1024;
    static constexpr int32_t kMaxTrackedShift = 256;  // binned pixels, either sign
    static constexpr uint32_t kRestoreSettleMs = 500;

    explicit CFTiltSeries(ModuleContext& context);

    bool Start() override;
    void Init() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    void RunSeries(int32_t step, int32_t start, int32_t end);
    // The signed defocus of the EM module's current image in A from a column of tiles along its height:
    // one Result line; empty, after an Error line, without an image, a high tension or a fit.
    std::optional<float> MeasureDefocus();

    int32_t AngleStep = 5;
    int32_t StartAngle = -40;
    int32_t EndAngle = 40;
    int32_t TimeInterval = 10000;  // ms after each tilt
    // Wait after the first tilt when it turns the stage by more than 0.1 degree; not stored.
    uint32_t FirstTiltSettleMs = 10000;

    // Where the series takes each image's defocus: MeasureDefocus unless a test gives its own.
    std::function<std::optional<float>()> DefocusOfImage;

private:
    struct Pose {
        double x = 0.0, y = 0.0, z = 0.0, alpha = 0.0;
    };
    struct Track;
    // The steps of one image of the series: the tilt and its settling wait, then (after the acquisition)
    // the tracking, labels, display and save, corrections and the summary line. False ends the series.
    void TiltAndSettle(size_t i, int32_t angle, double startAlpha, int32_t timeInterval);
    bool SeriesImage(size_t i, int32_t angle, Track& track);
    // The Z correction by the defocus change against the first image's; the shift applied (0 when none).
    float CorrectZ(const std::optional<float>& measured, const std::optional<float>& reference);
    // Acquires and corrects one image: false (after an Error line) when a module refused to start.
    bool AcquireImage();
    // Display, then save, each awaited; false when one refused.
    bool ShowAndSave();
    // True when the image is square with a side that is a multiple of BinnedSize.
    bool ImageFits(const EmImageReader& image, int32_t& side);
    void SetLabels(float defocus, int32_t dx, int32_t dy);
    void CorrectXY(int32_t tx, int32_t ty, float scale, float pixelSize);
    void Restore(const Pose& pose);
    // True, after a Result line, when a stop was requested with `done` of `count` images taken.
    bool Stopped(size_t done, size_t count);

    std::vector<double> SpectrumBuffer;
    std::vector<float> RadialProfile;
    std::vector<float> PreviousBinned;
    std::vector<float> CurrentBinned;
    std::unique_ptr<FftwDoublePlan> FftPlan;
};
