/*
 * Acquires images from the EM camera and publishes them to readers on other threads. A run copies
 * the settings into a Request and sets the camera region. It then makes a fresh image through
 * NewImage, fills it from the camera's buffer, adds statistics and microscope labels to its MRC
 * header and swaps it in with Publish. Readers take the current image by shared_ptr through
 * ReadImage or EditImage and keep it whole while newer ones are published. The replaced image
 * becomes the spare, which NewImage reuses only when no one else holds it. Start and RunAndWait
 * refuse while the TV module runs.
 */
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
#include "talmera4/core/ReplyLimits.h"
#include "talmera4/core/TemClient.h"
#include "talmera4/core/TemValues.h"

namespace {

constexpr int32_t kMicroscopeLabels = 7;
// The size of one header label; labels are written within this bound, so longer text is cut.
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

bool CFEMCam::CanStart() const {
    const CFunction* tv = Context.Modules[ModuleTVCam];
    // A missing TV module counts as idle.
    return tv == nullptr || !tv->IsRunning;
}

bool CFEMCam::Start() {
    std::lock_guard lock(Context.CameraStartLock);
    // The check and the start share one lock, so no other start that takes this lock can run
    // between them.
    return CanStart() && StartWorker([this] { Acquire({}); });
}

std::optional<EmOutcome> CFEMCam::RunAndWait(EmRunOptions options) {
    // The outcome travels with the run, so that no later run can change it before this caller reads it.
    auto outcome = std::make_shared<EmOutcome>(EmOutcome::NoReply);
    {
        std::lock_guard lock(Context.CameraStartLock);
        if (!CanStart() || !StartWorker([this, options, outcome] { *outcome = Acquire(options); })) {
            // No run was started: the TV module is running or the worker refused.
            return std::nullopt;
        }
    }
    // Waits on DoneEvent before reading the outcome that Acquire wrote.
    DoneEvent.Wait();
    return *outcome;
}

std::chrono::milliseconds CFEMCam::RunBound() {
    CameraCommand command;
    {
        // The image's size from the settings, as the run's command gives it: the camera client's own sizes
        // belong to the worker that is sending the command.
        std::lock_guard lock(SettingsLock);
        command = MakeCameraCommand(ExposureMs, RegionLeft, RegionTop, RegionRight, RegionBottom, BinX, BinY);
    }
    // The exposure time (never negative), then the transfer margins and three TEM receive
    // timeouts.
    std::chrono::milliseconds bound(std::max(command.exposureMs, 0));
    if (const CCameraClient* camera = Context.Camera) {
        const auto chunkBytes = static_cast<int64_t>(kEmChunkBytes);
        const CameraImageSize size = ImageSizeOf(command);
        const int64_t bytes = int64_t{size.width} * size.height * 4;
        // Ceiling division of the image's bytes (4 per pixel) by the chunk size, at least 1: one
        // chunk plus one byte gives 2.
        const int64_t chunks = std::max<int64_t>(1, (bytes + chunkBytes - 1) / chunkBytes);
        // The first chunk has its own margin; each further chunk adds one chunk timeout.
        bound += camera->EmFirstChunkMargin + (chunks - 1) * camera->EmChunkTimeout;
    }
    if (const CTemClient* tem = Context.Tem) bound += 3 * tem->ReceiveTimeout;
    return bound;
}

std::shared_ptr<EmImage> CFEMCam::Current() const {
    std::lock_guard lock(imageLock_);
    return image_;
}

void CFEMCam::Publish(std::shared_ptr<EmImage> image) {
    std::lock_guard lock(imageLock_);
    // The replaced image is kept as spare_ for NewImage to reuse.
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
        // Taking the spare empties spare_, so a second NewImage before the next Publish makes a
        // new image.
        image = std::move(spare_);
    }
    // Once it is no longer current, nobody can take the spare again: a count of one means it is ours alone.
    if (image == nullptr || image.use_count() != 1) {
        image = std::make_shared<EmImage>();
    } else {
        // Taking the image's lock once orders its last reader's reads before the writes below.
        std::unique_lock reused(image->access);
    }
    // The header starts as a copy of the current image's, then takes the new size.
    image->header = ReadImage().Header();
    image->header.nx = nx;
    image->header.ny = ny;
    image->nx = nx;
    image->ny = ny;
    image->acquisition = 0;
    // A negative size gives an empty pixel vector.
    image->pixels.resize(static_cast<size_t>(std::max(nx, 0)) * static_cast<size_t>(std::max(ny, 0)));
    return image;
}

void CFEMCam::SetImage(std::vector<float> pixels, int32_t nx, int32_t ny) {
    auto image = NewImage(nx, ny);
    image->pixels = std::move(pixels);
    // Each image set here takes the next acquisition number, from the same counter as camera runs.
    image->acquisition = ++acquisitions_;
    Publish(std::move(image));
}

bool CFEMCam::TakeCameraImage(EmImage& image, const float* buffer, bool flip) {
    const size_t count = image.pixels.size();
    if (flip) {
        // FlipRows is given the row length in bytes, nx times sizeof(float).
        FlipRows(image.pixels.data(), buffer, image.nx * static_cast<int32_t>(sizeof(float)), image.ny);
    } else {
        std::copy(buffer, buffer + count, image.pixels.begin());
    }
    // True when any pixel is nonzero; Acquire reports an all-zero image as AllZero unless the
    // options accept it.
    return std::any_of(image.pixels.begin(), image.pixels.end(), [](float v) { return v != 0.0f; });
}

EmOutcome CFEMCam::Acquire(EmRunOptions options) {
    Request q;
    {
        std::lock_guard lock(SettingsLock);
        // The settings are copied once under the lock, so a run uses one consistent set even if
        // they change meanwhile.
        q = {ExposureMs, RegionLeft, RegionTop, RegionRight, RegionBottom, BinX, BinY, FlipImage != 0};
    }
    if (!ExposureAllowed(q.exposureMs)) {
        Context.Log->LogErrorF("EM Camera: an exposure of %d ms is no exposure. Nothing is acquired.",
                               q.exposureMs);
        return EmOutcome::NoRegion;
    }
    CCameraClient* camera = Context.Camera;
    // Without a camera client the region is 0 x 0, which is refused just below.
    const auto [w, h] = camera != nullptr ? camera->SetEMRegion(q.exposureMs, q.left, q.top, q.right,
                                                                q.bottom, q.binX, q.binY)
                                          : std::pair<int32_t, int32_t>{0, 0};
    if (w <= 0 || h <= 0) {
        Context.Log->LogErrorF(
            "EM Camera: no image from region (%d, %d)-(%d, %d) with binning %d x %d. "
            "Nothing is acquired.",
            q.left, q.top, q.right, q.bottom, q.binX, q.binY);
        return EmOutcome::NoRegion;
    }
    // The new image is made apart and swapped in at the end, so readers of the current one keep it whole.
    const bool buffered = camera->EmImage != nullptr;
    // Without a camera buffer, the image is 0 x 0 and the outcome stays NoReply, yet it is still
    // published with its statistics and labels.
    std::shared_ptr<EmImage> image = buffered ? NewImage(w, h) : NewImage(0, 0);
    EmOutcome outcome = EmOutcome::NoReply;
    InstrumentReply reply = InstrumentReply::Failed;
    if (buffered) {
        reply = camera->RequestEM();
        // The client keeps the result of its latest request in RequestFailed.
        camera->RequestFailed = reply == InstrumentReply::Answered ? 0 : 1;
        if (reply == InstrumentReply::Answered) {
            const bool nonzero = TakeCameraImage(*image, camera->EmImage, q.flip);
            outcome = nonzero || options.zeroIsAnImage ? EmOutcome::Acquired : EmOutcome::AllZero;
        } else {
            // A failed request leaves zeros, not a partial copy; Cut marks a stop, and other
            // failures stay NoReply.
            std::fill(image->pixels.begin(), image->pixels.end(), 0.0f);
            if (reply == InstrumentReply::Cut) outcome = EmOutcome::Cut;
        }
    }
    // Only a real acquisition advances the counter; other outcomes keep the 0 that NewImage set.
    if (outcome == EmOutcome::Acquired) image->acquisition = ++acquisitions_;
    LogNoImage(outcome);

    const ImageStatistics statistics = MeasureImage(image->pixels.data(), image->pixels.size());
    MRCHeader& header = image->header;
    SetFloatImageFields(header, w, h, statistics.minimum, statistics.maximum,
                        static_cast<float>(statistics.mean));

    bool labelsCut = false;
    // labels counts the lines filled before a TEM answer failed; labelsCut tells a stop apart from
    // an error.
    const int32_t labels = FillMicroscopeLabels(header, q.exposureMs, labelsCut);
    // Labels not reached must not keep the microscope state of an earlier image.
    for (int32_t i = labels; i < kMicroscopeLabels; ++i) std::memset(header.label[i], 0, kLabelBytes);
    header.nlabl = labels;
    Publish(std::move(image));

    Context.Log->LogResultF("Acquire (%d * %d)", w, h);
    // The SOCKET error is logged for a failed TEM answer, not for a stop.
    if (labels < kMicroscopeLabels && !labelsCut)
        Context.Log->LogError("TEM return an SOCKET error. MRC header isn't completed.");
    return outcome;
}

void CFEMCam::LogNoImage(EmOutcome outcome) {
    if (outcome == EmOutcome::AllZero) {
        Context.Log->LogError(
            "EM Camera: every pixel of the image is 0, the answer of a camera server that could not "
            "serve the request, or of the K2 server while it keeps the frames as a stack. It is no "
            "image.");
    }
    if (outcome != EmOutcome::NoReply) return;
    Context.Log->LogError("EM Camera return an SOCKET error.");
    if (Context.Camera->LostPackages > 0) {
        Context.Log->LogErrorF("Warning: %d packages are lost.", Context.Camera->LostPackages.load());
    }
}

std::optional<std::string> CFEMCam::AskLabelValue(int32_t command, const char* format, double scale,
                                                  bool& cut) {
    double value = 0.0;
    // Cut sets the caller's flag and, like Failed, ends the labels; Unusable still fills the
    // label, with " unknown".
    switch (AskTemValue(Context, command, value)) {
        case TemAnswer::Cut:
            cut = true;
            return std::nullopt;
        case TemAnswer::Failed:
            return std::nullopt;
        case TemAnswer::Unusable:
            return std::string(" unknown");
        case TemAnswer::Value:
            break;
    }
    char text[kLabelBytes];
    // The value is scaled, then cut to one label's length with its terminator.
    std::snprintf(text, sizeof text, format, value * scale);
    return std::string(text);
}

int32_t CFEMCam::FillMicroscopeLabels(MRCHeader& header, int32_t exposureMs, bool& cut) {
    auto write = [&header](int32_t i, const char* name, const std::string& values) {
        std::snprintf(header.label[i], kLabelBytes, "%s%s", name, values.c_str());
    };
    cut = false;
    const auto ask = [&](int32_t command, const char* format, double scale) {
        return AskLabelValue(command, format, scale, cut);
    };
    // Labels are filled in order, and the first failed answer returns the count written so far: a
    // failed magnification leaves only label 0 and returns 1.
    const auto ht = ask(TEM_GET_HT, " %.0f", 1.0);
    if (!ht) return 0;
    write(0, " HT(kv)................", *ht);
    const auto mag = ask(TEM_GET_MAG, " %.0f", 1.0);
    if (!mag) return 1;
    write(1, " Mag...................", *mag);
    const auto focus = ask(TEM_GET_DEFOCUS, " %8.4f", kMicrometresPerMetre);
    if (!focus) return 2;
    write(2, " Focus(um).............", *focus);
    // Label 3 needs no TEM answer.
    std::snprintf(header.label[3], kLabelBytes, " Exp(ms)............... %d", exposureMs);
    const auto spot = ask(TEM_GET_SPOT, " %.0f", 1.0);
    if (!spot) return 4;
    write(4, " Spot..................", *spot);
    const auto z = ask(TEM_GET_STAGE_Z, " %8.2f", kMicrometresPerMetre);
    if (!z) return 5;
    const auto y = ask(TEM_GET_STAGE_Y, " %8.2f", kMicrometresPerMetre);
    if (!y) return 5;
    const auto x = ask(TEM_GET_STAGE_X, " %8.2f", kMicrometresPerMetre);
    if (!x) return 5;
    // All three coordinates are asked before any is written, so a failure among them leaves label
    // 5 empty; the text reads x, y, z.
    write(5, " Stage(x,y,z)(um)......", *x + *y + *z);
    const auto angle = ask(TEM_GET_STAGE_ALPHA, " %.2f", 1.0);
    if (!angle) return 6;
    write(6, " StageAngle(deg).......", *angle);
    return kMicroscopeLabels;
}
