#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mrc/mrcheader.h"
#include "protocol/InstrumentReply.h"
#include "protocol/TemMessage.h"
#include "talmera4/core/EmImage.h"
#include "talmera4/core/Function.h"

// How a run of the EM camera module ended. Only Acquired makes a camera image (a nonzero acquisition number);
// after the others the current image is all zeros, or stays as it was (NoRegion).
enum class EmOutcome {
    Acquired,
    NoReply,   // the camera request failed or its reply did not come in time
    AllZero,   // the reply was all zeros: a server's answer for a request it could not serve
    NoRegion,  // the settings give no image (no size, or no exposure); nothing was asked
    Cut,       // the program's close cut the request
};

// What a caller asks of one run.
struct EmRunOptions {
    // With the beam blanked an image of zeros is the true dark image of a counting camera, not a server's
    // failure answer.
    bool zeroIsAnImage = false;
};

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
    // Makes pixels (nx values per row, ny rows) the current image, as a new acquisition, with the current
    // header and its size; readers of the image before keep it whole.
    void SetImage(std::vector<float> pixels, int32_t nx, int32_t ny);

    // Starts a run with the options and waits for its end: how it ended, or nothing when Start refused.
    std::optional<EmOutcome> RunAndWait(EmRunOptions options = {});
    // The longest a run may take while the servers answer: the exposure, the transfer of the image within
    // the camera client's limits, and the microscope's labels.
    std::chrono::milliseconds RunBound();

private:
    struct Request;
    std::shared_ptr<EmImage> Current() const;
    // Swaps image in as the current one; the one before becomes the spare.
    void Publish(std::shared_ptr<EmImage> image);
    // An image of nx x ny (pixels undefined) with a copy of the current header: the spare when no reader
    // holds it any more, else a new one.
    std::shared_ptr<EmImage> NewImage(int32_t nx, int32_t ny);
    // Fills image from the camera's buffer (flipped when asked); false when the pixels are all zero.
    bool TakeCameraImage(EmImage& image, const float* buffer, bool flip);
    bool CanStart() const;
    EmOutcome Acquire(EmRunOptions options);
    // The Error lines of a run that got no image; a cut says nothing.
    void LogNoImage(EmOutcome outcome);
    // Writes the microscope labels 0-6 in order into header and returns how many were written: the first
    // failed request ends the list; a value no microscope holds is written as unknown. cut: the close cut the
    // request that ended the list.
    int32_t FillMicroscopeLabels(MRCHeader& header, int32_t exposureMs, bool& cut);
    // One value of a label: " " and the value times scale printed with format, or " unknown"; nothing when
    // the request failed or was cut (then cut is set).
    std::optional<std::string> AskLabelValue(int32_t command, const char* format, double scale, bool& cut);

    mutable std::mutex imageLock_;  // the pointers below, not the images
    std::shared_ptr<EmImage> image_;
    // The image before the current one, kept so that its pixels can be used again once no reader holds it.
    std::shared_ptr<EmImage> spare_;
    std::atomic<uint64_t> acquisitions_{0};
};

// The EM camera module's current image for any other module: empty (reads as no image) when the module is
// not built.
EmImageReader ReadEmImage(const ModuleContext& context);
EmImageEditor EditEmImage(const ModuleContext& context);
