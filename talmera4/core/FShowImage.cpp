#include "talmera4/core/FShowImage.h"

#include "talmera4/core/FEMCam.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/ImageStatistics.h"

namespace {

const std::vector<std::string> kWindowOptions = {"None", "FFTWnd", "NewWnd"};

}  // namespace

void CFShowImage::Init() {
    Register();
    WindowMode = WindowFFT;
    DisplaySize = kDisplaySide;
    DisplayImage.assign(static_cast<size_t>(DisplaySize) * DisplaySize, 0);
}

bool CFShowImage::LoadSetting() {
    Init();
    return LoadSettingsFile([this](win::RecordFields& r) { r.Field(WindowMode); });
}

bool CFShowImage::SaveSetting() {
    return SaveSettingsFile([this](win::RecordFields& r) { r.Field(WindowMode); });
}

bool CFShowImage::Start() {
    return StartWorker([this] { Display(); });
}

bool CFShowImage::ShowProperties() {
    CFunction::ShowProperties();
    const bool known = WindowMode >= 0 && WindowMode < static_cast<int32_t>(kWindowOptions.size());
    Context.PropertyGrid.AddGroup(ui::PropertyGroup::Plain("Display").Add(
        ui::Property::Option("Window", known ? kWindowOptions[WindowMode] : "", kWindowOptions,
                             "One of: None, FFTWindow, NewWindow")));
    return true;
}

bool CFShowImage::ApplyProperties() {
    const std::string chosen = Context.PropertyGrid.GetText(1, 0);
    for (size_t i = 0; i < kWindowOptions.size(); ++i) {
        if (chosen == kWindowOptions[i]) WindowMode = static_cast<int32_t>(i);
    }
    return true;
}

void CFShowImage::Display() {
    CFEMCam* em = Context.ModuleAt<CFEMCam>(ModuleEMCam);
    if (em == nullptr || em->CurrentImage == nullptr || em->CurrentNx <= 0 || em->CurrentNy <= 0) {
        Context.Log->LogError("There isn't image to display");
        return;
    }
    const float* image = em->CurrentImage;
    const int32_t nx = em->CurrentNx;
    const int32_t ny = em->CurrentNy;
    // Square images from 2 x 2 up are binned into the window; others are only measured.
    if (WindowMode == WindowFFT && nx == ny && nx >= 2) {
        BinFloatToDisplay(image, nx, DisplayImage.data(), DisplaySize, 1.0f, 0.0f);
        Context.SpectrumWindow.SetImage(DisplayImage.data());
    }
    const ImageStatistics statistics = MeasureImage(image, static_cast<size_t>(nx) * ny);
    em->CurrentHeader.amin = statistics.minimum;
    em->CurrentHeader.amax = statistics.maximum;
    em->CurrentHeader.amean = static_cast<float>(statistics.mean);
    Context.Log->LogResultF("Mean,Min,Max: %8.2lf %8.0lf %8.0lf", statistics.mean,
                            static_cast<double>(statistics.minimum), static_cast<double>(statistics.maximum));
}
