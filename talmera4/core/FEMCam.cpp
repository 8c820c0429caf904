#include "talmera4/core/FEMCam.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "talmera4/core/CameraClient.h"
#include "talmera4/core/CameraSettings.h"
#include "talmera4/core/CommandBounds.h"
#include "talmera4/core/FloatImageHeader.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/ImageStatistics.h"
#include "talmera4/core/TemValues.h"

namespace {

constexpr int32_t kMicroscopeLabels = 7;
constexpr size_t kLabelBytes = sizeof(MRCHeader::label[0]);
constexpr double kMicrometresPerMetre = 1000000.0;

}  // namespace

// The settings one run uses, copied at its start.
struct CFEMCam::Request {
    int32_t exposureMs, left, top, right, bottom, binX, binY;
    bool flip;
};

CFEMCam::CFEMCam(ModuleContext& context)
    : CFunction(context, ModuleEMCam), image_(std::make_shared<EmImage>()) {}

SettingsTable CFEMCam::Settings() {
    SettingsTable table;
    AddCameraFields(table, *this, 500, 1);
    table.Field("FlipImage", 36, FlipImage, 0);
    return table;
}

PropertyTable CFEMCam::Properties() {
    PropertyTable table;
    AddHardwareGroup(table, *this, "Camera");
    table.Group("Acquisition").Int("Exp(ms)", ExposureMs, "Exposure time");
    AddReadAreaGroups(table, *this);
    return table;
}

void CFEMCam::Init() {
    Register();
    Publish(std::make_shared<EmImage>());
}

bool CFEMCam::Start() {
    std::lock_guard lock(Context.CameraStartLock);
    const CFunction* tv = Context.Modules[ModuleTVCam];
    if (tv != nullptr && tv->IsRunning) return false;
    return StartWorker([this] { Acquire(); });
}

std::shared_ptr<EmImage> CFEMCam::Current() const {
    std::lock_guard lock(imageLock_);
    return image_;
}

void CFEMCam::Publish(std::shared_ptr<EmImage> image) {
    std::lock_guard lock(imageLock_);
    spare_ = std::exchange(image_, std::move(image));
}

EmImageReader CFEMCam::ReadImage() const {
    return EmImageReader(Current());
}

EmImageEditor CFEMCam::EditImage() const {
    return EmImageEditor(Current());
}

EmImageReader ReadEmImage(const ModuleContext& context) {
    const CFEMCam* em = context.ModuleAt<CFEMCam>(ModuleEMCam);
    return em != nullptr ? em->ReadImage() : EmImageReader();
}

EmImageEditor EditEmImage(const ModuleContext& context) {
    const CFEMCam* em = context.ModuleAt<CFEMCam>(ModuleEMCam);
    return em != nullptr ? em->EditImage() : EmImageEditor();
}

std::shared_ptr<EmImage> CFEMCam::NewImage(int32_t nx, int32_t ny) {
    std::shared_ptr<EmImage> image;
    {
        std::lock_guard lock(imageLock_);
        image = std::move(spare_);
    }
    // Once it is no longer current, nobody can take the spare again: a count of one means it is ours alone.
    if (image == nullptr || image.use_count() != 1) {
        image = std::make_shared<EmImage>();
    } else {
        // Taking the image's lock once orders its last reader's reads before the writes below.
        std::unique_lock reused(image->access);
    }
    image->header = ReadImage().Header();
    image->header.nx = nx;
    image->header.ny = ny;
    image->nx = nx;
    image->ny = ny;
    image->acquisition = 0;
    image->pixels.resize(static_cast<size_t>(std::max(nx, 0)) * static_cast<size_t>(std::max(ny, 0)));
    return image;
}

void CFEMCam::SetImage(std::vector<float> pixels, int32_t nx, int32_t ny) {
    auto image = NewImage(nx, ny);
    image->pixels = std::move(pixels);
    image->acquisition = ++acquisitions_;
    Publish(std::move(image));
}

bool CFEMCam::TakeCameraImage(EmImage& image, const float* buffer, bool flip) {
    const size_t count = image.pixels.size();
    if (flip) {
        FlipRows(image.pixels.data(), buffer, image.nx * static_cast<int32_t>(sizeof(float)), image.ny);
    } else {
        std::copy(buffer, buffer + count, image.pixels.begin());
    }
    return std::any_of(image.pixels.begin(), image.pixels.end(), [](float v) { return v != 0.0f; });
}

void CFEMCam::Acquire() {
    Request q;
    {
        std::lock_guard lock(SettingsLock);
        q = {ExposureMs, RegionLeft, RegionTop, RegionRight, RegionBottom, BinX, BinY, FlipImage != 0};
    }
    if (!ExposureAllowed(q.exposureMs)) {
        Context.Log->LogErrorF("EM Camera: an exposure of %d ms is no exposure. Nothing is acquired.",
                               q.exposureMs);
        LastRunAcquired = false;
        return;
    }
    CCameraClient* camera = Context.Camera;
    const auto [w, h] = camera != nullptr ? camera->SetEMRegion(q.exposureMs, q.left, q.top, q.right,
                                                                q.bottom, q.binX, q.binY)
                                          : std::pair<int32_t, int32_t>{0, 0};
    if (w <= 0 || h <= 0) {
        Context.Log->LogErrorF(
            "EM Camera: no image from region (%d, %d)-(%d, %d) with binning %d x %d. "
            "Nothing is acquired.",
            q.left, q.top, q.right, q.bottom, q.binX, q.binY);
        LastRunAcquired = false;
        return;
    }
    // The new image is made apart and swapped in at the end, so readers of the current one keep it whole.
    const bool buffered = camera->EmImage != nullptr;
    std::shared_ptr<EmImage> image = buffered ? NewImage(w, h) : NewImage(0, 0);
    bool acquired = false;
    if (buffered) {
        const bool received = camera->AcquireEM();
        camera->RequestFailed = received ? 0 : 1;
        if (received) {
            acquired = TakeCameraImage(*image, camera->EmImage, q.flip) || ZeroIsAnImage;
            if (!acquired) {
                Context.Log->LogError(
                    "EM Camera: every pixel of the image is 0, the answer of a camera server that could not "
                    "serve the request, or of the K2 server while it keeps the frames as a stack. It is no "
                    "image.");
            }
        } else {
            std::fill(image->pixels.begin(), image->pixels.end(), 0.0f);
        }
    }
    if (acquired) image->acquisition = ++acquisitions_;
    LastRunAcquired = acquired;
    if (camera->RequestFailed) {
        Context.Log->LogError("EM Camera return an SOCKET error.");
        if (camera->LostPackages > 0) {
            Context.Log->LogErrorF("Warning: %d packages are lost.", camera->LostPackages.load());
        }
    }

    const ImageStatistics statistics = MeasureImage(image->pixels.data(), image->pixels.size());
    MRCHeader& header = image->header;
    SetFloatImageFields(header, w, h, statistics.minimum, statistics.maximum,
                        static_cast<float>(statistics.mean));

    const int32_t labels = FillMicroscopeLabels(header, q.exposureMs);
    // Labels not reached must not keep the microscope state of an earlier image.
    for (int32_t i = labels; i < kMicroscopeLabels; ++i) std::memset(header.label[i], 0, kLabelBytes);
    header.nlabl = labels;
    Publish(std::move(image));

    Context.Log->LogResultF("Acquire (%d * %d)", w, h);
    if (labels < kMicroscopeLabels)
        Context.Log->LogError("TEM return an SOCKET error. MRC header isn't completed.");
}

std::optional<std::string> CFEMCam::AskLabelValue(int32_t command, const char* format, double scale) {
    double value = 0.0;
    switch (AskTemValue(Context, command, value)) {
        case TemAnswer::Failed:
            return std::nullopt;
        case TemAnswer::Unusable:
            return std::string(" unknown");
        case TemAnswer::Value:
            break;
    }
    char text[kLabelBytes];
    std::snprintf(text, sizeof text, format, value * scale);
    return std::string(text);
}

int32_t CFEMCam::FillMicroscopeLabels(MRCHeader& header, int32_t exposureMs) {
    auto write = [&header](int32_t i, const char* name, const std::string& values) {
        std::snprintf(header.label[i], kLabelBytes, "%s%s", name, values.c_str());
    };
    const auto ht = AskLabelValue(TEM_GET_HT, " %.0f", 1.0);
    if (!ht) return 0;
    write(0, " HT(kv)................", *ht);
    const auto mag = AskLabelValue(TEM_GET_MAG, " %.0f", 1.0);
    if (!mag) return 1;
    write(1, " Mag...................", *mag);
    const auto focus = AskLabelValue(TEM_GET_DEFOCUS, " %8.4f", kMicrometresPerMetre);
    if (!focus) return 2;
    write(2, " Focus(um).............", *focus);
    std::snprintf(header.label[3], kLabelBytes, " Exp(ms)............... %d", exposureMs);
    const auto spot = AskLabelValue(TEM_GET_SPOT, " %.0f", 1.0);
    if (!spot) return 4;
    write(4, " Spot..................", *spot);
    const auto z = AskLabelValue(TEM_GET_STAGE_Z, " %8.2f", kMicrometresPerMetre);
    if (!z) return 5;
    const auto y = AskLabelValue(TEM_GET_STAGE_Y, " %8.2f", kMicrometresPerMetre);
    if (!y) return 5;
    const auto x = AskLabelValue(TEM_GET_STAGE_X, " %8.2f", kMicrometresPerMetre);
    if (!x) return 5;
    write(5, " Stage(x,y,z)(um)......", *x + *y + *z);
    const auto angle = AskLabelValue(TEM_GET_STAGE_ALPHA, " %.2f", 1.0);
    if (!angle) return 6;
    write(6, " StageAngle(deg).......", *angle);
    return kMicroscopeLabels;
}
