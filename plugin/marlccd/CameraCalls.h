#pragma once

// The host calls that both camera objects and their helpers share.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/Variant.h"
#include "platform/dm/Host.h"

// The stored acquisition settings of a K2Camera: eleven 32-bit words, zero until the client sets them.
struct K2Settings {
    std::int32_t readMode = 0;
    std::int32_t hwCorrections = 0;
    std::int32_t swCorrections = 0;
    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
    std::int32_t binX = 0, binY = 0;
    float exposure = 0.0f;
    float frameExposure = 0.0f;

    std::int64_t Width() const { return (static_cast<std::int64_t>(right) - left) / binX; }
    std::int64_t Height() const { return (static_cast<std::int64_t>(bottom) - top) / binY; }
    std::int64_t PixelCount() const { return Width() * Height(); }
    // Binning of at least 1, an area of at least one binned pixel from the origin on, and a finite exposure.
    bool Valid() const;
};
static_assert(sizeof(K2Settings) == 44);

namespace marlccd {

// A read area in unbinned pixels, right and bottom exclusive, with its binning: what the camera manager
// is given.
struct ReadArea {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::int32_t binX = 1, binY = 1;
};

// The current camera and new acquisition parameters for it.
struct CameraParameters {
    dm::Object camera;
    dm::Object parameters;
};
CameraParameters NewParameters(std::int32_t processing, double exposure, const ReadArea& area);
// The unbinned area of a binned read area (right and bottom exclusive) at its binning, or nothing when
// the geometry is not a read area or a bound leaves 32 bits.
std::optional<ReadArea> UnbinnedArea(std::int64_t left, std::int64_t right, std::int64_t top,
                                     std::int64_t bottom, std::int64_t binX, std::int64_t binY);
// CreateParameters of a K2Camera: processing, exposure and area of the settings, then hardware
// corrections and read mode.
CameraParameters CreateParameters(const K2Settings& settings);

// Puts the camera back to linear read mode, no hardware corrections, gain-normalised processing.
void RestoreCamera();
// Stops the host's own viewer; false after showing the error.
bool StopCameraViewer();
// Shows a host error in a message box that the call waits for.
void ShowErrorMessage(const dm::HostError& error);

// A new VT_R4 array of width x height in `array` (cleared first); false when it cannot be made.
bool MakeViewArray(VARIANT& array, std::int64_t width, std::int64_t height);
// An image named `name` over the pixels of a VT_R4 array.
dm::Object ImageOverArray(const char* name, const VARIANT& array);
// True when `image` holds a 2-D VT_R4 array of width x height.
bool IsImageArray(const VARIANT* image, std::int64_t width, std::int64_t height);

// Takes frames from a running image source into `image` until one comes, for at most
// max(10 x exposure, 5 s); false when none came.
bool AcquireViewFrame(const dm::Object& source, const dm::Object& image, double exposure);

// Runs a script; its exit value.
double RunScript(const std::string& text);
// The energy filter's slit width; 0 when the script fails.
float GetSlitWidth();
// Sets the slit width; a failing script leaves it as it was.
void SetSlitWidth(float width);

}  // namespace marlccd
