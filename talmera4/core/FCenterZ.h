#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "protocol/TemMessage.h"
#include "talmera4/core/CtfFitFields.h"
#include "talmera4/core/DefocusScan.h"
#include "talmera4/core/FftwDoublePlan.h"
#include "talmera4/core/Function.h"

// Measures the defocus of the EM camera module's current image over a block of 512 x 512 tiles (a column
// of them when tilted) and corrects the specimen height by the difference between the microscope's
// defocus and the measured one.
class CFCenterZ final : public CFunction, public CtfFitFields {
public:
    // Largest Z change CenterZHeight makes, metres (10000 A, the tilt series' bound as well).
    static constexpr double kZChangeLimit = 1e-6;

    explicit CFCenterZ(ModuleContext& context) : CFunction(context, ModuleCenterZ) {}

    // Runs CenterZHeight on a worker thread.
    bool Start() override;
    void Init() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    // The Z change (metres) that brings the specimen to the height where the microscope's defocus
    // temDefocus (metres, the TEM's sign) is the measured one (A); empty, with the Error line, when the
    // measurement is negative or the change exceeds kZChangeLimit.
    std::optional<double> HeightChange(double temDefocus, float measured);
    // Measures, then moves Z by the defocus difference; true when the stage was moved.
    bool CenterZHeight();
    // The measured defocus in A with its sign (one Result line with its magnitude); empty, with an Error
    // line, when there is no usable image, no high tension or no fit. Measurements run one at a time.
    std::optional<float> GetImageDefocus();
    // The ribbon command's measurement: GetImageDefocus alone, outside the module's run state.
    void ImageDefocusThread() { GetImageDefocus(); }

    uint8_t Tilted = 0;
    int32_t TileSize = 512;

private:
    // A TEM command; false with an Error line when it failed.
    bool Command(TemMessage& message, const char* what);

    std::vector<double> SpectrumBuffer;
    std::vector<float> RadialProfile;
    std::unique_ptr<FftwDoublePlan> FftPlan;
    std::mutex measureLock_;  // a run and the ribbon command's measurement never overlap
};
