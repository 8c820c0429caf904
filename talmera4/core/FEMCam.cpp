#include "talmera4/core/FEMCam.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FloatImageHeader.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/ImageStatistics.h"
#include "talmera4/core/TemClient.h"

namespace {

constexpr int32_t kMicroscopeLabels = 7;
constexpr size_t kLabelBytes = sizeof(MRCHeader::label[0]);
constexpr double kMicrometresPerMetre = 1000000.0;

}  // namespace

void CFEMCam::Record(win::RecordFields& r) {
    r.Field(ExposureMs);
    r.Field(HardwareWidth);
    r.Field(HardwareHeight);
    r.Field(RegionLeft);
    r.Field(RegionTop);
    r.Field(RegionRight);
    r.Field(RegionBottom);
    r.Field(BinX);
    r.Field(BinY);
    r.Field(FlipImage);
}

void CFEMCam::Init() {
    Register();
    ExposureMs = 500;
    HardwareWidth = HardwareHeight = 1024;
    RegionLeft = RegionTop = 0;
    RegionRight = RegionBottom = 1023;
    BinX = BinY = 1;
    FlipImage = 0;
    CurrentImage = nullptr;
    CurrentHeader = MRCHeader{};
}

bool CFEMCam::LoadSetting() {
    Init();
    return LoadSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFEMCam::SaveSetting() {
    return SaveSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFEMCam::Start() {
    std::lock_guard lock(Context.CameraStartLock);
    const CFunction* tv = Context.Modules[ModuleTVCam];
    if (tv != nullptr && tv->IsRunning) return false;
    return StartWorker([this] { Acquire(); });
}

bool CFEMCam::ShowProperties() {
    CFunction::ShowProperties();
    auto& grid = Context.PropertyGrid;
    grid.AddGroup(ui::PropertyGroup::Plain("Hardware")
                      .Add(ui::Property::Int("Width", HardwareWidth, "Camera hardware's width"))
                      .Add(ui::Property::Int("Height", HardwareHeight, "Camera hardware's height"))
                      .Add(ui::Property::Bool("FlipImage", FlipImage != 0, "Whether flip image up")));
    grid.AddGroup(ui::PropertyGroup::Plain("Acquisition")
                      .Add(ui::Property::Int("Exp(ms)", ExposureMs, "Exposure time")));
    AddReadAreaGroups(grid, ReadArea());
    return true;
}

bool CFEMCam::ApplyProperties() {
    const auto& grid = Context.PropertyGrid;
    HardwareWidth = grid.GetInt(1, 0);
    HardwareHeight = grid.GetInt(1, 1);
    FlipImage = grid.GetBool(1, 2) ? 1 : 0;
    ExposureMs = grid.GetInt(2, 0);
    ApplyReadAreaGroups(grid, 3, ReadArea());
    return true;
}

void CFEMCam::Acquire() {
    CCameraClient* camera = Context.Camera;
    const auto [w, h] = camera != nullptr ? camera->SetEMRegion(ExposureMs, RegionLeft, RegionTop,
                                                                RegionRight, RegionBottom, BinX, BinY)
                                          : std::pair<int32_t, int32_t>{0, 0};
    if (w <= 0 || h <= 0) {
        Context.Log->LogErrorF(
            "EM Camera: no image from region (%d, %d)-(%d, %d) with binning %d x %d. "
            "Nothing is acquired.",
            RegionLeft, RegionTop, RegionRight, RegionBottom, BinX, BinY);
        LastRunAcquired = false;
        return;
    }
    if (w != CurrentNx || h != CurrentNy) {
        CurrentImage = nullptr;
        CurrentNx = w;
        CurrentNy = h;
    }
    const size_t count = static_cast<size_t>(w) * h;
    if (camera->EmImage != nullptr) {
        const bool acquired = camera->AcquireEM();
        camera->RequestFailed = acquired ? 0 : 1;
        if (!acquired) std::fill(camera->EmImage, camera->EmImage + count, 0.0f);
        CurrentImage = camera->EmImage;
    }
    LastRunAcquired = CurrentImage != nullptr;
    if (camera->RequestFailed) {
        Context.Log->LogError("EM Camera return an SOCKET error.");
        if (camera->LostPackages > 0) {
            Context.Log->LogErrorF("Warning: %d packages are lost.", camera->LostPackages.load());
        }
    }
    if (FlipImage) FlipRows(CurrentImage, CurrentImage, w * static_cast<int32_t>(sizeof(float)), h);

    const ImageStatistics statistics = MeasureImage(CurrentImage, count);
    MRCHeader& header = CurrentHeader;
    SetFloatImageFields(header, w, h, statistics.minimum, statistics.maximum,
                        static_cast<float>(statistics.mean));

    const int32_t labels = FillMicroscopeLabels();
    // Labels not reached must not keep the microscope state of an earlier image.
    for (int32_t i = labels; i < kMicroscopeLabels; ++i) std::memset(header.label[i], 0, kLabelBytes);
    header.nlabl = labels;

    Context.Log->LogResultF("Acquire (%d * %d)", w, h);
    if (labels < kMicroscopeLabels)
        Context.Log->LogError("TEM return an SOCKET error. MRC header isn't completed.");
}

bool CFEMCam::AskTem(int32_t command, TemMessage& message) {
    message = TemMessage{};
    message.command = command;
    return Context.Tem != nullptr && Context.Tem->SendCommand(message);
}

int32_t CFEMCam::FillMicroscopeLabels() {
    auto& label = CurrentHeader.label;
    TemMessage m;
    if (!AskTem(TEM_GET_HT, m)) return 0;
    std::snprintf(label[0], kLabelBytes, " HT(kv)................ %d", m.shortValue);
    if (!AskTem(TEM_GET_MAG, m)) return 1;
    std::snprintf(label[1], kLabelBytes, " Mag................... %d", m.intValue);
    if (!AskTem(TEM_GET_DEFOCUS, m)) return 2;
    std::snprintf(label[2], kLabelBytes, " Focus(um)............. %8.4lf", m.value1 * kMicrometresPerMetre);
    std::snprintf(label[3], kLabelBytes, " Exp(ms)............... %d", ExposureMs);
    if (!AskTem(TEM_GET_SPOT, m)) return 4;
    std::snprintf(label[4], kLabelBytes, " Spot.................. %d", m.shortValue);
    if (!AskTem(TEM_GET_STAGE_Z, m)) return 5;
    const double z = m.value1;
    if (!AskTem(TEM_GET_STAGE_Y, m)) return 5;
    const double y = m.value1;
    if (!AskTem(TEM_GET_STAGE_X, m)) return 5;
    const double x = m.value1;
    std::snprintf(label[5], kLabelBytes, " Stage(x,y,z)(um)...... %8.2lf %8.2lf %8.2lf",
                  x * kMicrometresPerMetre, y * kMicrometresPerMetre, z * kMicrometresPerMetre);
    if (!AskTem(TEM_GET_STAGE_ALPHA, m)) return 6;
    std::snprintf(label[6], kLabelBytes, " StageAngle(deg)....... %.2lf", m.value1);
    return kMicroscopeLabels;
}

ReadAreaRefs CFEMCam::ReadArea() {
    return {RegionLeft, RegionTop, RegionRight, RegionBottom, BinX, BinY};
}
