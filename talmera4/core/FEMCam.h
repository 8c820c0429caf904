#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "mrc/mrcheader.h"
#include "protocol/TemMessage.h"
#include "talmera4/core/EmImage.h"
#include "talmera4/core/Function.h"

// Module 2, "EM Camera": one run takes one image from the EM camera, optionally flips it, measures it and
// builds its MRC header from the image and the microscope's state. The image and header are the program's
// current image, which the flat-field, display, save and defocus modules use between runs.
class CFEMCam final : public CFunction {
public:
    explicit CFEMCam(ModuleContext& context);

    // Refuses while a run is on or while the TV live view is on.
    bool Start() override;
    void Init() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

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

    // The current image, held for as long as the reader lives; it reads as no image before the first
    // acquisition and after one that had no buffer. Every consumer reaches the image through these two.
    EmImageReader ReadImage() const;
    // The current image held alone, for a change in place (a correction, the header's statistics).
    EmImageEditor EditImage() const;
    // Makes pixels (nx values per row, ny rows) the current image, with the current header and its size;
    // readers of the image before keep it whole.
    void SetImage(std::vector<float> pixels, int32_t nx, int32_t ny);

    // True after a run that made a camera request (even a failed one), false after a run that found no
    // image size in the settings and left the current image as it was.
    std::atomic<bool> LastRunAcquired{false};

private:
    struct Request;
    std::shared_ptr<EmImage> Current() const;
    // Swaps image in as the current one.
    void Publish(std::shared_ptr<EmImage> image);
    // A new image of nx x ny with a copy of the current header.
    std::shared_ptr<EmImage> NewImage(int32_t nx, int32_t ny) const;
    void Acquire();
    // Writes the microscope labels 0-6 in order into header and returns how many were written: the first
    // failed request ends the list.
    int32_t FillMicroscopeLabels(MRCHeader& header, int32_t exposureMs);
    bool AskTem(int32_t command, TemMessage& message);

    mutable std::mutex imageLock_;  // the pointer below, not the image
    std::shared_ptr<EmImage> image_;
};

// The EM camera module's current image for any other module: empty (reads as no image) when the module is
// not built.
EmImageReader ReadEmImage(const ModuleContext& context);
EmImageEditor EditEmImage(const ModuleContext& context);
