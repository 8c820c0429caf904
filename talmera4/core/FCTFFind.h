#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win/Thread.h"
#include "protocol/TemMessage.h"
#include "talmera4/core/CtfFitFields.h"
#include "talmera4/core/DefocusScan.h"
#include "talmera4/core/Function.h"

// Auto focus: measures the defocus of one TV live-view frame by fitting the CTF model to its rotationally
// averaged spectrum, and in a run brings the microscope to zero defocus.
class CFCTFFind final : public CFunction, public CtfFitFields {
public:
    explicit CFCTFFind(ModuleContext& context);
    ~CFCTFFind() override;

    // Runs FocusToZero on a worker thread; refused while a run or a measurement holds IsRunning.
    bool Start() override;
    void Init() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    // The busy flag shared with the console's defocus-on-TV command: true when this caller claimed it.
    bool TryClaim();
    void Release();

    // The magnitude of the measured defocus in A; 0 when no frame or no fit could be had.
    float GetDefocus();
    // The same, empty when no frame or no fit could be had.
    std::optional<float> MeasureDefocus();

    // Steps the defocus by -500 A, measures again and corrects by the measured amount on the side the
    // change points to; up to five tries. With no measurement, or after five undecided tries, the
    // starting defocus is restored and the result is false.
    bool FocusToZero(const std::function<std::optional<float>()>& measure);

    int32_t TileSize = 512;

    // Wait after a defocus step before the next measurement, so the view shows frames taken after it.
    uint32_t SettleMs = 500;

private:
    // The run started by Start: FocusToZero, then the end of the run.
    void AutoFocusThread();
    // A TEM command; false with an Error line when it failed.
    bool Command(TemMessage& message, const char* what);
    // Sets the defocus (metres) to the current one, read first (into before when given), plus change;
    // nothing is set when the read failed. False on failure.
    bool ChangeDefocus(double change, double* before);

    std::vector<double> SpectrumCopy;
    std::vector<float> RadialProfile;
    std::mutex runLock_;
    win::Thread worker_;
};
