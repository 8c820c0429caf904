/*
 * Runs the display module on a worker thread. Each new acquisition of the EM camera image is
 * measured once, and its minimum, maximum and mean are written into that image's MRC header and
 * logged. In FFT window mode a square image is also binned into the 8-bit display buffer and
 * handed to the spectrum window.
 */
#include "talmera4/core/FShowImage.h"

#include "talmera4/core/FEMCam.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/ImageStatistics.h"

namespace {

const std::vector<std::string> kWindowOptions = {"None", "FFTWnd", "NewWnd"};

}  // namespace

void CFShowImage::Init() {
    Register();
    DisplaySize = kDisplaySide;
    // One byte per display pixel, side DisplaySize; the size is computed in size_t before
    // multiplying.
    DisplayImage.assign(static_cast<size_t>(DisplaySize) * DisplaySize, 0);
}

bool CFShowImage::Start() {
    return StartWorker([this] { Display(); });
}

SettingsTable CFShowImage::Settings() {
    SettingsTable table;
    table.Field("WindowMode", 0, WindowMode, WindowFFT);
    return table;
}

PropertyTable CFShowImage::Properties() {
    PropertyTable table;
    table.Group("Display").Option("Window", WindowMode, kWindowOptions, "One of: None, FFTWindow, NewWindow");
    return table;
}

void CFShowImage::Display() {
    const EmImageEditor image = EditEmImage(Context);
    if (!image) {
        Context.Log->LogError("There isn't image to display");
        return;
    }
    // The acquisition is marked handled as soon as it is admitted. A repeated Start on the same
    // image then returns here without measuring or writing the header again.
    if (!shown_.Admit(image.Acquisition(), *Context.Log, Name, "displayed")) return;
    shown_.Handled(image.Acquisition());
    int32_t windowMode;
    {
        // WindowMode is copied under the settings lock so that a change during display cannot be
        // half-read; the rest uses only the copy.
        std::lock_guard lock(SettingsLock);
        windowMode = WindowMode;
    }
    const int32_t nx = image.Nx();
    const int32_t ny = image.Ny();
    // Square images from 2 x 2 up are binned into the window; others are only measured.
    if (windowMode == WindowFFT && nx == ny && nx >= 2) {
        BinFloatToDisplay(image.Pixels(), nx, DisplayImage.data(), DisplaySize, 1.0f, 0.0f);
        Context.SpectrumWindow.SetImage(DisplayImage.data());
    }
    // The count is taken in size_t so a large image cannot overflow int32_t: 4096 x 4096 gives
    // 16777216 pixels.
    const ImageStatistics statistics = MeasureImage(image.Pixels(), static_cast<size_t>(nx) * ny);
    // The header is reached through the editor taken at the top, so the new values stay with this
    // image's header.
    MRCHeader& header = image.Header();
    header.amin = statistics.minimum;
    header.amax = statistics.maximum;
    header.amean = static_cast<float>(statistics.mean);
    Context.Log->LogResultF("Mean,Min,Max: %8.2lf %8.0lf %8.0lf", statistics.mean,
                            static_cast<double>(statistics.minimum), static_cast<double>(statistics.maximum));
}
