#pragma once

#include <cstdint>

#include "mrc/mrcheader.h"
#include "protocol/TemMessage.h"
#include "talmera4/core/Function.h"
#include "talmera4/core/ReadAreaProperties.h"

// Module 2, "EM Camera": one run takes one image from the EM camera, optionally flips it, measures it and
// builds its MRC header from the image and the microscope's state. The image and header are the program's
// current image, which the flat-field, display, save and defocus modules use between runs.
class CFEMCam final : public CFunction {
public:
    explicit CFEMCam(ModuleContext& context) : CFunction(context, ModuleEMCam) {}

    bool SaveSetting() override;
    bool LoadSetting() override;
    // Refuses while a run is on or while the TV live view is on.
    bool Start() override;
    bool ShowProperties() override;
    bool ApplyProperties() override;
    void Init() override;

    // Settings, in the order of "\setting\FEMCam.dat" (37 bytes).
    int32_t ExposureMs = 0;
    int32_t HardwareWidth = 0;  // shown and stored only
    int32_t HardwareHeight = 0;
    int32_t RegionLeft = 0;  // read area, unbinned, right and bottom inclusive
    int32_t RegionTop = 0;
    int32_t RegionRight = 0;
    int32_t RegionBottom = 0;
    int32_t BinX = 0;
    int32_t BinY = 0;
    uint8_t FlipImage = 0;  // 1: rows reversed after each acquisition

    // The current image: the camera client's EM buffer (not owned), CurrentNx values per row, CurrentNy
    // rows; overwritten by the next acquisition and null before the first one of a size. Written only by
    // this module's run (and the modules that run after it); read while no run is on.
    float* CurrentImage = nullptr;
    int32_t CurrentNx = 0;
    int32_t CurrentNy = 0;
    MRCHeader CurrentHeader{};
    // True after a run that made a camera request (even a failed one), false after a run that found no
    // image size in the settings and left the current image as it was.
    bool LastRunAcquired = false;

private:
    // The read-area fields as the "Region" and "Bin" property groups see them.
    ReadAreaRefs ReadArea();
    void Record(win::RecordFields& r);
    void Acquire();
    // Writes the microscope labels 0-6 in order and returns how many were written: the first failed
    // request ends the list.
    int32_t FillMicroscopeLabels();
    bool AskTem(int32_t command, TemMessage& message);
};
