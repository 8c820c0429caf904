#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/win/ReplacingFile.h"
#include "talmera4/core/Function.h"
#include "talmera4/core/NewImageGate.h"

class CFEMCam;
struct FlatFieldReferences;

// Module 3, "Flat Field": corrects the current image of the EM camera module in place, pixel by pixel
// (pixel - dark) x gain, with a dark and a gain reference kept in MRC files; its calibration makes new
// references from dark and bright exposures of the EM camera module.
class CFFlatField final : public CFunction {
public:
    explicit CFFlatField(ModuleContext& context) : CFunction(context, ModuleFlatField) {}

    // Also loads both references when the settings file was found.
    bool LoadSetting() override;
    // Starts a correction of the current image.
    bool Start() override;
    // A changed reference path loads that reference at once.
    bool ApplyProperties() override;
    void Init() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    // Load the reference that GainPath or DarkPath names; false (and the reference held before stays) when
    // the file cannot be read as an image of floats.
    bool LoadGainReference();
    bool LoadDarkReference();

    // Runs CalibrateDarkGain on the module's worker: IsRunning is set meanwhile, so neither a correction
    // nor a second calibration can start. False when refused.
    bool StartCalibration();
    // Blanks the beam, averages NDark dark exposures, averages NBright bright ones, makes the references,
    // writes them as "FlatField/DarkRef.mrc" and "FlatField/GainRef.mrc" in the program folder, shows
    // them and makes them current. Any failure before the new references exist keeps the old ones; a stop
    // request ends it before its next exposure. The beam is unblanked on every way out.
    void CalibrateDarkGain();
    // At start-up: when the last run of the program ended with the beam blanked by a calibration, says so
    // on the Error list and unblanks it.
    void UnblankBeamLeftBlanked();

    // Settings, in the order of "\setting\FFlatField.dat" (1032 bytes).
    char GainPath[512] = {};
    char DarkPath[512] = {};
    int32_t NBright = 0;
    int32_t NDark = 0;

    // The references, guarded by SettingsLock like the settings: GainNx x GainNy and DarkNx x DarkNy floats;
    // empty with sizes 0 when missing.
    std::vector<float> GainRef;
    std::vector<float> DarkRef;
    int32_t GainNx = 0, GainNy = 0;
    int32_t DarkNx = 0, DarkNy = 0;

    int32_t DisplaySize = 0;
    std::vector<uint8_t> DisplayImage;  // DisplaySize x DisplaySize, what the calibration shows
    char Label[80] = {};                // first label of the last reference loaded; written into new ones

private:
    struct Reference;
    class BlankedBeam;
    NewImageGate corrected_;  // each camera image is corrected once
    void Correct();
    bool LoadReference(bool gain);
    // False, with an Error line unless the close cut the request, when the TEM did not do it.
    bool BlankBeam(bool blank);
    // One exposure of the EM camera module added into sum (zeros count as an image for a dark one); the
    // first exposure of the calibration sets the size (nx, ny) that every later one must have.
    bool AddExposure(CFEMCam& em, bool dark, std::vector<float>& sum, int32_t& nx, int32_t& ny);
    // count exposures into sum, bright ones each between an unblank and a blank; false when one failed or a
    // stop request came.
    bool SumExposures(CFEMCam& em, int32_t count, bool dark, BlankedBeam& beam, std::vector<float>& sum,
                      int32_t& nx, int32_t& ny);
    void SaveReferences(const FlatFieldReferences& references, int32_t nx, int32_t ny);
    bool WriteReference(win::ReplacingFile& target, const std::vector<float>& pixels, int32_t nx, int32_t ny,
                        float minimum, float maximum, double mean);
    void ShowReference(const std::vector<float>& pixels, int32_t nx, int32_t ny, float limit,
                       ui::Picture& window);
};
