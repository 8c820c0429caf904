/*
 * Wraps the host calls that the camera objects share: acquisition parameters from settings or a
 * read area, putting the camera back, stopping the host viewer, VT_R4 safe arrays and images over
 * their pixels, waiting for a view frame, and the slit width by script. Every host call goes
 * through dm::Call, which raises dm::HostError. NewParameters, CreateParameters, RestoreCamera,
 * ImageOverArray, AcquireViewFrame and RunScript let it reach the caller, while StopCameraViewer,
 * GetSlitWidth and SetSlitWidth catch it themselves.
 */
#include "plugin/marlccd/CameraCalls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/win/MessageBox.h"

bool K2Settings::Valid() const {
    // Width and Height divide by the binning, so the bin checks come first and && stops before a
    // divide by zero; a span of 5 pixels at bin 8 gives width 0 and is refused.
    return binX >= 1 && binY >= 1 && left >= 0 && top >= 0 && right > left && bottom > top && Width() >= 1 &&
           Height() >= 1 && std::isfinite(exposure) && exposure >= 0.0f;
}

namespace marlccd {

using namespace dm::fn;

CameraParameters NewParameters(std::int32_t processing, double exposure, const ReadArea& area) {
    CameraParameters made;
    made.camera = dm::Call<CM_GetCurrentCamera>();
    made.parameters =
        dm::Call<CM_CreateAcquisitionParameters>(made.camera.get(), processing, exposure, area.binX,
                                                 area.binY, area.top, area.left, area.bottom, area.right);
    return made;
}

std::optional<ReadArea> UnbinnedArea(std::int64_t left, std::int64_t right, std::int64_t top,
                                     std::int64_t bottom, std::int64_t binX, std::int64_t binY) {
    // The same geometry rules as K2Settings::Valid, without its one-binned-pixel check.
    if (binX < 1 || binY < 1 || left < 0 || top < 0 || right <= left || bottom <= top) return std::nullopt;
    // Binned bounds times binning in 64 bits: left 10 and right 522 at bin 2 become 20 and 1044.
    const std::int64_t bounds[] = {top * binY, left * binX, bottom * binY, right * binX, binX, binY};
    for (const std::int64_t b : bounds) {
        // Any bound above INT32_MAX gives nothing rather than a wrapped value; negatives were
        // refused above.
        if (b > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    return ReadArea{static_cast<std::int32_t>(bounds[0]), static_cast<std::int32_t>(bounds[1]),
                    static_cast<std::int32_t>(bounds[2]), static_cast<std::int32_t>(bounds[3]),
                    static_cast<std::int32_t>(binX),      static_cast<std::int32_t>(binY)};
}

CameraParameters CreateParameters(const K2Settings& settings) {
    // The processing argument is the settings' software-corrections word.
    CameraParameters made = NewParameters(
        settings.swCorrections, settings.exposure,
        {settings.top, settings.left, settings.bottom, settings.right, settings.binX, settings.binY});
    dm::Call<CM_SetHardwareCorrections>(made.parameters.get(), settings.hwCorrections);
    dm::Call<CM_SetReadMode>(made.parameters.get(), settings.readMode);
    return made;
}

void RestoreCamera() {
    const dm::Object camera = dm::Call<CM_GetCurrentCamera>();
    // Fresh default parameters of the current camera are the base, so every setting not changed
    // below keeps the host's default.
    const dm::Object parameters = dm::Call<CM_CreateDefaultParameters>(camera.get());
    dm::Call<CM_SetReadMode>(parameters.get(), 0);
    dm::Call<CM_SetHardwareCorrections>(parameters.get(), 0);
    dm::Call<CM_SetProcessing>(parameters.get(), 3);
}

bool StopCameraViewer() {
    try {
        dm::Call<CM_StopCurrentCameraViewer>(false);
        return true;
    } catch (const dm::HostError& e) {
        ShowErrorMessage(e);
        return false;
    }
}

void ShowErrorMessage(const dm::HostError& error) {
    win::MessageBox(error.what());
}

bool MakeViewArray(VARIANT& array, std::int64_t width, std::int64_t height) {
    // The old content is cleared before any check, so on failure `array` is left empty.
    VariantClear(&array);
    // Each side must fit a LONG for the safe array's bounds, which start at 0.
    if (width < 1 || height < 1 || width > std::numeric_limits<LONG>::max() ||
        height > std::numeric_limits<LONG>::max()) {
        return false;
    }
    // The first bound is the width and the second the height.
    const SAFEARRAYBOUND bounds[] = {{static_cast<ULONG>(width), 0}, {static_cast<ULONG>(height), 0}};
    SAFEARRAY* made = SafeArrayCreate(VT_R4, 2, bounds);
    if (!made) return false;
    array.vt = VT_ARRAY | VT_R4;
    array.parray = made;
    return true;
}

dm::Object ImageOverArray(const char* name, const VARIANT& array) {
    // The image lies over the array's own memory, so the array must stay alive while the image is
    // used; nothing here checks its type or dimensions.
    const SAFEARRAY* a = array.parray;
    // rgsabound holds the bounds last dimension first.
    return dm::Call<ImageCreateOverData>(name, static_cast<std::int32_t>(kDmFloat32),
                                         static_cast<std::int64_t>(a->rgsabound[1].cElements),
                                         static_cast<std::int64_t>(a->rgsabound[0].cElements), a->pvData);
}

bool IsImageArray(const VARIANT* image, std::int64_t width, std::int64_t height) {
    if (!image || image->vt != (VT_ARRAY | VT_R4) || !image->parray) return false;
    const SAFEARRAY* a = image->parray;
    // rgsabound[1] is the first dimension, which MakeViewArray made the width.
    return a->vt == VT_R4 && a->cDims == 2 && a->pvData && a->rgsabound[1].cElements == width &&
           a->rgsabound[0].cElements == height;
}

bool AcquireViewFrame(const dm::Object& source, const dm::Object& image, double exposure) {
    using Clock = std::chrono::steady_clock;
    // Ten times the exposure but at least 5 s: 2 s waits up to 20 s, 0.1 s up to 5 s; a non-finite
    // or negative exposure waits 5 s.
    const double limit = std::max(10.0 * (std::isfinite(exposure) ? exposure : 0.0), 5.0);
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    bool flag = false;
    // do-while makes at least one attempt even if the limit has already passed.
    do {
        if (dm::Call<IMGSRC_AcquireTo>(source.get(), image.get(), true, 0.5, &flag)) return true;
    } while (Clock::now() < end);
    return false;
}

double RunScript(const std::string& text) {
    return dm::Call<ExecuteScriptString>(text.c_str());
}

float GetSlitWidth() {
    try {
        // The script's exit value is the width; any host error reads as 0.
        return static_cast<float>(RunScript("exit(IFCGetSlitWidth())"));
    } catch (const dm::HostError&) {
        return 0.0f;
    }
}

void SetSlitWidth(float width) {
    char script[128];
    // %f writes six decimals, such as 20.000000, well within the 128-byte buffer; the script
    // declares a number and then passes it to the setter.
    std::snprintf(script, sizeof script, "number slitwidth=%f\n%s%s", static_cast<double>(width),
                  "IFSetSlitWidth(", "slitwidth)");
    try {
        RunScript(script);
    } catch (const dm::HostError&) {
        // The slit keeps its width.
    }
}

}  // namespace marlccd
