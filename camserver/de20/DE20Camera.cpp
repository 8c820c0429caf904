/*
 * Drives the DE-20 camera through the DE server's client library, using named string properties.
 * PrepareAcquisition selects a camera, checks and sets the region, binning, exposure and autosave
 * properties, and sizes the buffers. GrabImage or GrabImageInto then read 16-bit counts and widen
 * them to floats. Each preparation, camera choice and reference bumps the generation and clears
 * the prepared flag, so a grab needs a successful preparation after them. A property write that
 * fails returns false, but the writes made before it are not undone.
 */
#include "camserver/de20/DE20Camera.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "DeInterface.Win32.h"
#include "platform/win/FormatText.h"
#include "platform/win/MessageBox.h"

namespace {

// The caption of the system's error boxes.
constexpr const char* kErrorCaption = "Error";

// Posted, never waited for: a listen thread must not hang on a box nobody closes.
void ShowError(const char* text) {
    win::PostMessageBox(text, kErrorCaption);
}

// The camera's counts as floats, sixteen at a time so that the compiler widens them in vector registers: an
// image of 4096 x 4096 is converted in a fraction of the time of one pixel after another.
void WidenCounts(const uint16_t* counts, float* values, size_t pixels) {
    constexpr size_t kBlock = 16;
    size_t i = 0;
    // Whole blocks of 16 come first. For example, 37 pixels give two blocks (pixels 0..31), and
    // the tail loop converts pixels 32..36.
    for (; i + kBlock <= pixels; i += kBlock) {
        for (size_t k = 0; k < kBlock; ++k) values[i + k] = counts[i + k];
    }
    for (; i < pixels; ++i) values[i] = counts[i];
}

// Maps the stored correction index to the server's mode name. Any other index gives null, and the
// grab then keeps "Uncorrected Raw".
const char* CorrectionModeOf(int correction) {
    switch (correction) {
        case 0:
            return "Uncorrected Raw";
        case 1:
            return "Dark Corrected";
        case 2:
            return "Gain and Dark Corrected";
        default:
            return nullptr;
    }
}

}  // namespace

DE20Camera::DE20Camera() : client_(std::make_unique<DeInterfaceWin32>()) {}

DE20Camera::~DE20Camera() {
    connected_ = 0;
    client_->close();
}

bool DE20Camera::Set(const char* name, const char* value) {
    return client_->setProperty(name, value);
}

bool DE20Camera::SetNumber(const char* name, int value) {
    return Set(name, std::to_string(value).c_str());
}

bool DE20Camera::SetFloat(const char* name, float value) {
    char text[64];
    // "%f" keeps six decimals, so 1 ms (0.001001 s after PrepareAcquisition's added microsecond)
    // is sent as 0.001001.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return Set(name, text);
}

std::vector<std::string> DE20Camera::ConnectCamera(const Transaction&) {
    std::vector<std::string> names;
    // Closes first, so every call reconnects even when a connection exists. When the connection
    // fails, the returned list stays empty.
    client_->close();
    if (Connect()) client_->getCameraNames(names);
    return names;
}

bool DE20Camera::Connect() {
    // connected_ records the outcome, so ReadNames knows whether to try the existing connection
    // before reconnecting.
    connected_ = client_->connect(Endpoint.address.c_str(), Endpoint.commandPort, Endpoint.imagePort) ? 1 : 0;
    if (connected_ == 0 && Report) {
        Report(win::FormatText("Cannot reach the DE server at %s (ports %d and %d)", Endpoint.address.c_str(),
                               Endpoint.commandPort, Endpoint.imagePort));
    }
    return connected_ != 0;
}

// The camera list; a connection that was never made or has broken is made anew first.
bool DE20Camera::ReadNames(std::vector<std::string>& names) {
    // One attempt on the current connection, then one reconnection; a second failure returns
    // false.
    if (connected_ != 0 && client_->getCameraNames(names)) return true;
    return Connect() && client_->getCameraNames(names);
}

bool DE20Camera::SelectCamera(const Transaction&, int index) {
    std::vector<std::string> names;
    if (!ReadNames(names)) {
        ShowError("Unable to get list of available cameras");
        return false;
    }
    // This path shows message boxes; ChooseCamera makes the same checks without them.
    if (index < 0 || index >= static_cast<int>(names.size())) {
        ShowError("Selected camera is out of range.");
        return false;
    }
    return client_->setCameraName(names[index].c_str());
}

PreparedSize DE20Camera::PrepareAcquisition(const Transaction& t, int cameraIndex, int exposureMs, int fps,
                                            int binX, int binY, bool live, bool saveFrames, int correction,
                                            int left, int top, int right, int bottom) {
    // Bumped and cleared before any check. Every early return therefore leaves no prepared image,
    // and TVAcquisition sees that the camera changed.
    ++generation_;
    prepared_ = false;
    if (!SelectCamera(t, cameraIndex)) return {-1, -1};
    correctionIndex_ = correction;
    if (!client_->getTypedProperty("Sensor Size X", sensorSizeX_)) return {-1, 0};
    if (!client_->getTypedProperty("Sensor Size Y", sensorSizeY_)) return {0, -1};
    // Coordinates are inclusive: the last column, right, must be below the sensor width, so
    // 0..4095 fits a sensor 4096 wide.
    if (left < 0 || right >= sensorSizeX_ || top < 0 || bottom >= sensorSizeY_) return {-2, -2};
    // A binning below 1 or a region without area cannot be read either.
    if (binX < 1 || binY < 1 || right < left || bottom < top) return {-2, -2};
    // The division drops a partial bin. Columns 0..1023 at binning 3 give 341 pixels, and the ROI
    // sent below is 1023 columns wide. A region narrower than its binning gives 0 and fails.
    const int w = (right - left + 1) / binX;
    const int h = (bottom - top + 1) / binY;
    if (w < 1 || h < 1) return {-2, -2};
    // Only a larger size, a moved offset or a new horizontal binning sets reallocate_. It stays
    // set when a later step fails, so the next successful preparation allocates.
    if (w > width_ || h > height_ || left != offsetX_ || top != offsetY_ || binX != binning_)
        reallocate_ = true;
    width_ = w;
    height_ = h;
    offsetX_ = left;
    offsetY_ = top;
    binning_ = binX;
    // Exposure in seconds plus one microsecond: 0 ms is sent as 0.000001 and 250 ms as 0.250001.
    exposureSeconds_ = static_cast<float>(exposureMs) / 1000.0f + 0.000001f;
    fps_ = static_cast<float>(fps);

    bool set = true;
    // Live mode discards every autosave. Single capture saves raw frames, as MRC, only when
    // saveFrames asks.
    if (live) {
        set = Set("Acquisition Mode", "Live Mode") && Set("Autosave Raw Frames", "Discard") &&
              Set("Autosave Summed Image", "Discard");
    } else {
        set = Set("Acquisition Mode", "Single Capture") &&
              Set("Autosave Raw Frames", saveFrames ? "Save" : "Discard") &&
              Set("Autosave Summed Image", "Discard") && Set("Autosave Frames - Format", "MRC");
    }
    // The && chain stops at the first property the server refuses, and the properties set before
    // it stay set on the camera.
    set = set && Set("Binning Algorithm", "Average") && SetNumber("Binning X", binX) &&
          SetNumber("Binning Y", binY) && SetNumber("ROI Offset X", left) && SetNumber("ROI Offset Y", top) &&
          SetNumber("ROI Dimension X", w * binX) && SetNumber("ROI Dimension Y", h * binY) &&
          SetFloat("Exposure Time (seconds)", exposureSeconds_) && SetFloat("Frames Per Second", fps_);
    if (!set) return {-3, -3};

    // The image size is read back after the settings, as the server reports it. GrabImageInto
    // refuses to read when it differs from w x h.
    if (!client_->getTypedProperty("Image Size X", imageSizeX_)) return {-1, 0};
    if (!client_->getTypedProperty("Image Size Y", imageSizeY_)) return {0, -1};
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (reallocate_ || image_.size() < pixels) {
        image_.assign(pixels, 0.0f);
        raw_.assign(pixels, 0);
        reallocate_ = false;
    }
    prepared_ = true;
    return {w, h};
}

const float* DE20Camera::GrabImage(const Transaction& t) {
    // The camera's own buffer, with no progress callback.
    return prepared_ && GrabImageInto(t, image_.data(), {}) ? image_.data() : nullptr;
}

bool DE20Camera::GrabImageInto(const Transaction&, float* image,
                               const std::function<void(size_t pixels)>& ready) {
    if (!prepared_) return false;
    // If either correction write is refused, the grab fails before any image is read.
    bool set = Set("Autosave Frames - Format for Corrected Images", "16bit") &&
               Set("Correction Mode", "Uncorrected Raw");
    if (const char* mode = CorrectionModeOf(correctionIndex_)) set = set && Set("Correction Mode", mode);
    if (!set) return false;
    // The camera must deliver the prepared image exactly; any other size would not fit the buffers.
    if (imageSizeX_ != width_ || imageSizeY_ != height_) return false;
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    size_t widened = 0;
    // arrived is used as the total bytes received so far. For example, 1001 bytes make 500
    // complete pixels; the odd byte waits for the next call. Only pixels past those already
    // widened are converted, and then ready hears the new total.
    const auto widen = [&](unsigned int arrived) {
        const size_t complete = arrived / sizeof(uint16_t);
        WidenCounts(raw_.data() + widened, image + widened, complete - widened);
        widened = complete;
        if (ready) ready(widened);
    };
    // raw_ holds at least this many counts, because the last successful preparation sized it;
    // getImage's result is the grab's result.
    return client_->getImage(raw_.data(), static_cast<unsigned int>(pixels * sizeof(uint16_t)), widen);
}

bool DE20Camera::ChooseCamera(const Transaction&, int index) {
    // Invalidates any preparation, as PrepareAcquisition does, since another camera may now be
    // selected.
    ++generation_;
    prepared_ = false;
    std::vector<std::string> names;
    return ReadNames(names) && index >= 0 && index < static_cast<int>(names.size()) &&
           client_->setCameraName(names[index].c_str());
}

bool DE20Camera::SetCameraInserted(const Transaction&, bool inserted) {
    return Set("Camera Position", inserted ? "Extended" : "Retracted");
}

bool DE20Camera::SetCameraCooled(const Transaction&, bool cooled) {
    return Set("Temperature Control", cooled ? "Cool Down" : "Warm Up");
}

bool DE20Camera::ReadTemperature(const Transaction&, float& celsius) {
    return client_->getTypedProperty("Temperature - Detector (Celsius)", celsius);
}

bool DE20Camera::IsCameraInserted(const Transaction&) {
    std::string value;
    // Reads "Camera Position Status", a different property from the "Camera Position" that
    // SetCameraInserted writes.
    return client_->getProperty("Camera Position Status", value) && value == "Extended";
}

bool DE20Camera::IsCameraCooled(const Transaction&) {
    std::string value;
    return client_->getProperty("Temperature Control", value) && value == "Cool Down";
}

bool DE20Camera::AcquireReference(const Transaction& t, int cameraIndex, float exposureSeconds, bool dark) {
    // A reference changes the exposure mode and binning, so it also invalidates any preparation.
    ++generation_;
    prepared_ = false;
    if (!SelectCamera(t, cameraIndex)) {
        ShowError("Unable to select camera.");
        return false;
    }
    int x = 0, y = 0, sensorX = 0, sensorY = 0;
    bool ok = Set("Exposure Mode", dark ? "Dark" : "Gain") && Set("Binning X", "1") &&
              Set("Binning Y", "1") && client_->getTypedProperty("Image Size X", x) &&
              client_->getTypedProperty("Image Size Y", y) &&
              client_->getTypedProperty("Sensor Size X", sensorX) &&
              client_->getTypedProperty("Sensor Size Y", sensorY);
    // The frame's size comes from the server: it must lie on the sensor before anything is allocated.
    ok = ok && x >= 1 && x <= sensorX && y >= 1 && y <= sensorY &&
         static_cast<uint64_t>(x) * static_cast<uint64_t>(y) * sizeof(uint16_t) <= UINT_MAX &&
         SetFloat("Exposure Time (seconds)", exposureSeconds);
    // The frame goes into a fresh buffer. The kept reference and its size change only when
    // getImage succeeds, so a failure keeps the previous reference. Its counts become floats in
    // the kept copy.
    if (ok) {
        const size_t pixels = static_cast<size_t>(x) * static_cast<size_t>(y);
        std::vector<uint16_t> frame(pixels);
        ok = client_->getImage(frame.data(), static_cast<unsigned int>(pixels * sizeof(uint16_t)));
        if (ok) {
            referenceWidth_ = x;
            referenceHeight_ = y;
            (dark ? darkReference_ : gainReference_).assign(frame.begin(), frame.end());
        }
    }
    // Set runs before ok is tested, so the exposure mode returns to Normal after a failure too. A
    // refused restore also fails the reference.
    return Set("Exposure Mode", "Normal") && ok;
}
