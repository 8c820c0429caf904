#include "camserver/k2/K2CameraClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "camserver/common/ServerLog.h"
#include "camserver/k2/ImageSharedMemory.h"
#include "platform/com/CallDeadline.h"
#include "platform/win/FormatText.h"
#include "platform/win/MessageBox.h"

using kestrin::GetSharedMemory;
using kestrin::MapSharedMemory;
using kestrin::ReleaseSharedMemory;

namespace {

float Seconds(int32_t ms) {
    return static_cast<float>(ms / 1000.0 + 1e-10);
}

// The binned size of a read area; nothing for a binning below 1.
CameraImageSize BinnedSize(const ReadRect& rect, int32_t binX, int32_t binY) {
    if (binX < 1 || binY < 1) return {};
    return {(rect.right - rect.left + 1) / binX, (rect.bottom - rect.top + 1) / binY};
}

// A call that takes an exposure of `seconds` may wait that long on top of an ordinary call's deadline.
std::chrono::milliseconds ExposureCallLimit(float seconds) {
    const double ms = std::ceil(std::max(0.0, static_cast<double>(seconds)) * 1000.0);
    return com::kDefaultCallTimeout + std::chrono::milliseconds(static_cast<int64_t>(std::min(ms, 1e9)));
}

// Stacks started before the last CutStacks are cut.
std::atomic<uint64_t> stackCuts{0};

size_t PixelsOf(int32_t width, int32_t height) {
    return width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
}

}  // namespace

// The frames of a running stack, from the shared memory; the valid word is cleared before each is asked
// for, so a frame the plug-in did not deliver is never taken for one.
class CK2CameraClient::StackFrames : public StackFrameSource {
public:
    StackFrames(CK2CameraClient& client, float frameExposureSeconds)
        : client_(client), callLimit_(ExposureCallLimit(frameExposureSeconds)) {}

    bool Cut() const override { return stackCuts.load() != cutsAtStart_; }

    const uint8_t* GetNextFrame(bool& exposureDone) override {
        if (Cut()) return nullptr;
        auto& memory = GetSharedMemory();
        memory.ClearValid();
        LONG done = 0;
        FLOAT elapsed = 0;
        const com::CallTimeout limit(callLimit_);
        const HRESULT hr = client_.camera_->GetNextFrame(&done, &elapsed);
        if (FAILED(hr)) {
            client_.log_.AddLog(
                win::FormatText("IK2Camera::GetNextFrame failed (0x%08X)", static_cast<unsigned>(hr)));
            client_.writerLostCamera_ = true;
            return nullptr;
        }
        exposureDone = done != 0;
        return memory.Valid() ? reinterpret_cast<const uint8_t*>(memory.Data()) : nullptr;
    }

private:
    CK2CameraClient& client_;
    const std::chrono::milliseconds callLimit_;
    const uint64_t cutsAtStart_ = stackCuts.load();
};

void CK2CameraClient::CutStacks() {
    ++stackCuts;
}

CK2CameraClient::CK2CameraClient(ServerLog& log) : log_(log) {
    CreateK2Camera();
}

CK2CameraClient::~CK2CameraClient() {
    ReleaseImage();
    writer_.Join();
    if (viewRunning_ && camera_) camera_->StopView();
    ReleaseCamera();
}

bool CK2CameraClient::CreateK2Camera() {
    if (camera_) return true;
    void* object = nullptr;
    const HRESULT hr = CreateCameraObject(kProgIdK2Camera, IID_IK2Camera, &object);
    camera_ = com::Ptr<IK2Camera>::Adopt(static_cast<IK2Camera*>(object));
    if (!camera_) log_.AddLog(CameraCreationFailure("MarlCCD.K2Camera", hr));
    return static_cast<bool>(camera_);
}

void CK2CameraClient::ReleaseCamera() {
    camera_.Reset();
    viewRunning_ = false;
    prepared_ = false;
    sensor_.reset();
}

std::optional<CameraImageSize> CK2CameraClient::SensorSize() {
    if (sensor_ || !camera_) return sensor_;
    // The plug-in leaves both values as they were when the camera cannot tell.
    LONG x = 0, y = 0;
    if (Check(camera_->GetReadout(&x, &y), "GetReadout") && x > 0 && y > 0) sensor_ = CameraImageSize{x, y};
    return sensor_;
}

bool CK2CameraClient::Check(HRESULT hr, const char* call) {
    if (SUCCEEDED(hr)) return true;
    // A host that does not answer in time is let go as a dead one is.
    log_.AddLog(win::FormatText(hr == RPC_E_TIMEOUT
                                    ? "IK2Camera::%s: the camera host did not answer in time (0x%08X)"
                                    : "IK2Camera::%s failed (0x%08X)",
                                call, static_cast<unsigned>(hr)));
    ReleaseCamera();
    return false;
}

bool CK2CameraClient::SetArea(const ReadRect& rect, int32_t binX, int32_t binY, CameraImageSize size) {
    // An object whose host went away since the last request is made again once, at the request's first call.
    for (int attempt = 0; attempt < 2 && CreateK2Camera(); ++attempt) {
        const HRESULT hr = camera_->SetBinning(binX, binY);
        if (!Check(hr, "SetBinning")) {
            if (hr == RPC_E_DISCONNECTED) continue;
            return false;
        }
        return Check(camera_->SetReadRect(rect.left, rect.left + binX * size.width, rect.top,
                                          rect.top + binY * size.height),
                     "SetReadRect");
    }
    return false;
}

bool CK2CameraClient::SendSettings(LONG readMode, LONG hw, LONG sw, bool swFirst) {
    if (!Check(camera_->SetReadMode(readMode), "SetReadMode")) return false;
    if (swFirst) {
        return Check(camera_->SetSWCorrections(sw), "SetSWCorrections") &&
               Check(camera_->SetHWCorrections(hw), "SetHWCorrections");
    }
    return Check(camera_->SetHWCorrections(hw), "SetHWCorrections") &&
           Check(camera_->SetSWCorrections(sw), "SetSWCorrections");
}

bool CK2CameraClient::SendModeSettings(int mode, bool eightBit) {
    switch (mode) {
        case 2:
        case 4:
            return SendSettings(2, 768, 3, false);
        case 3:
            return SendSettings(3, 768, 3, true);
        case 5:
            return SendSettings(3, 768, eightBit ? 1 : 3, true);
        default:
            return SendSettings(0, 0, 3, false);
    }
}

bool CK2CameraClient::CameraTaken::MapMemory(int32_t width, int32_t height) {
    mapped_ = MapSharedMemory(width, height);
    return mapped_;
}

void CK2CameraClient::CameraTaken::GiveBack() {
    win::Event* freeEvent = std::exchange(freeEvent_, nullptr);
    if (!freeEvent) return;
    if (mapped_) ReleaseSharedMemory();
    freeEvent->Set();
}

std::optional<CK2CameraClient::CameraTaken> CK2CameraClient::TakeFree() {
    if (freeEvent_.Wait(kFreeWaitMs)) return std::optional<CameraTaken>(std::in_place, freeEvent_);
    log_.AddLog("The frame stack being written still holds the camera");
    return std::nullopt;
}

CameraImageSize CK2CameraClient::PrepareAcquisition(int32_t exposureMs, const ReadRect& rect, int32_t binX,
                                                    int32_t binY, int32_t frameExposureMs) {
    prepared_ = false;
    ReleaseImage();
    if (viewRunning_) StopView();
    // Only checked here: a stack still being written keeps the camera, and this request then fails.
    const bool free = TakeFree().has_value();
    exposureSeconds_ = Seconds(exposureMs);
    frameExposureSeconds_ = Seconds(frameExposureMs);
    const CameraImageSize size = BinnedSize(rect, binX, binY);
    const size_t pixels = PixelsOf(size.width, size.height);
    if (size.width != width_ || size.height != height_) {
        width_ = size.width;
        height_ = size.height;
        imageBuffer_.assign(pixels, 0.0f);
        gainBuffer_.clear();
    }
    if (!free) return size;
    if (writerLostCamera_.exchange(false)) ReleaseCamera();
    if (pixels == 0) return size;
    prepared_ = SetArea(rect, binX, binY, size);
    return size;
}

// The image is not copied out of the shared memory: it is sent from there, and the camera and the memory stay
// taken until ReleaseImage, so that no stack or other operation writes into it meanwhile.
const float* CK2CameraClient::AcquireSingle(int mode) {
    if (!ReadyToAcquire()) return nullptr;
    std::optional<CameraTaken> taken = TakeFree();
    if (!taken || !taken->MapMemory(width_, height_)) return nullptr;
    const com::CallTimeout limit(ExposureCallLimit(exposureSeconds_));
    LONG success = 0;
    if (!SendModeSettings(mode, false) ||
        !Check(camera_->AcquireImage(exposureSeconds_, &success), "AcquireImage") || success == 0)
        return nullptr;
    heldImage_.emplace(std::move(*taken));
    return reinterpret_cast<const float*>(GetSharedMemory().Data());
}

void CK2CameraClient::ReleaseImage() {
    heldImage_.reset();
}

bool CK2CameraClient::FetchGainReference() {
    if (!MapSharedMemory(width_, height_)) return false;
    auto& memory = GetSharedMemory();
    memory.ClearValid();
    LONG success = 0;
    bool fetched =
        Check(camera_->GetGainReference(&success), "GetGainReference") && success != 0 && memory.Valid();
    if (fetched) {
        gainBuffer_.resize(PixelsOf(width_, height_));
        fetched = memory.ReadData(gainBuffer_.data(), gainBuffer_.size() * sizeof(float));
        if (!fetched) gainBuffer_.clear();
    }
    ReleaseSharedMemory();
    return fetched;
}

const float* CK2CameraClient::AcquireDoseFragCounting(const std::string& path, bool async) {
    return AcquireStack(4, path, async, false);
}

const float* CK2CameraClient::AcquireDoseFragCentroid(const std::string& path, bool async, bool eightBit) {
    return AcquireStack(5, path, async, eightBit);
}

const float* CK2CameraClient::AcquireStack(int mode, const std::string& path, bool async, bool eightBit) {
    if (!ReadyToAcquire()) return nullptr;
    std::optional<CameraTaken> taken = TakeFree();
    if (!taken) return nullptr;
    StackJob job{
        path, width_, height_, mode == 5 && eightBit ? 5 : 2, exposureSeconds_, frameExposureSeconds_,
        {},   notice_};
    job.largestBytes = largestStack_;
    if (job.mode == 5) {
        if (FetchGainReference()) {
            job.gain = gainBuffer_;
        } else {
            win::PostMessageBox("Failed to get Gain Reference");
        }
    }
    if (camera_) job.file = CreateStackFile(job, log_);
    LONG success = 0;
    if (!job.file.Valid() || !taken->MapMemory(width_, height_)) {
        DiscardStackFile(job);
        return nullptr;
    }
    const com::CallTimeout limit(ExposureCallLimit(exposureSeconds_));
    if (!SendModeSettings(mode, eightBit) ||
        !Check(camera_->AcquireStack(exposureSeconds_, frameExposureSeconds_, &success), "AcquireStack") ||
        success == 0) {
        DiscardStackFile(job);
        return nullptr;
    }
    stackFailed_ = false;
    doneEvent_.Reset();
    writer_.Join();  // a writer that gave the camera back may still be sending its notice
    frames_ = std::make_unique<StackFrames>(*this, frameExposureSeconds_);
    // The writer takes the job and the camera, and gives the camera back once the file is closed. Both are
    // held apart from the thread's body, so that they are written here when no thread can be started.
    struct StackRun {
        StackJob job;
        CameraTaken taken;
    };
    auto run = std::make_shared<StackRun>(StackRun{std::move(job), std::move(*taken)});
    auto write = [this, run] {
        StackWriterThread(
            std::move(run->job), *frames_,
            {[this] { doneEvent_.Set(); }, [run] { run->taken.GiveBack(); }, [this] { stackFailed_ = true; }},
            log_);
    };
    // Without a thread of its own the stack is written here.
    if (!async || !writer_.Start(write)) write();
    std::fill(imageBuffer_.begin(), imageBuffer_.end(), 0.0f);
    doneEvent_.Wait(kDoneWaitMs);
    // A stack that has already failed by the end of the exposure fails its request.
    return stackFailed_ ? nullptr : imageBuffer_.data();
}

bool CK2CameraClient::StackWriterDone(std::chrono::milliseconds limit) {
    return writer_.Wait(static_cast<uint32_t>(limit.count()));
}

CameraImageSize CK2CameraClient::PrepareView(int32_t exposureMs, const ReadRect& rect, int32_t binX,
                                             int32_t binY) {
    tvExposureSeconds_ = Seconds(exposureMs);
    const CameraImageSize size = BinnedSize(rect, binX, binY);
    if (size.width != viewWidth_ || size.height != viewHeight_) {
        viewWidth_ = size.width;
        viewHeight_ = size.height;
        VariantClear(viewArray_.get());
        viewFrame_.assign(PixelsOf(size.width, size.height), 0.0f);
        if (!viewFrame_.empty()) {
            const SAFEARRAYBOUND bounds[] = {{static_cast<ULONG>(size.width), 0},
                                             {static_cast<ULONG>(size.height), 0}};
            viewArray_->parray = SafeArrayCreate(VT_R4, 2, bounds);
            if (viewArray_->parray) viewArray_->vt = VT_ARRAY | VT_R4;
        }
    }
    if (!viewFrame_.empty()) SetArea(rect, binX, binY, size);
    return size;
}

bool CK2CameraClient::StartViewMode(int32_t viewType) {
    if (!camera_ || viewArray_->vt != (VT_ARRAY | VT_R4)) return false;
    if (viewType == 1 && !SendSettings(0, 768, 3, false)) return false;
    if (viewType == 2 && !SendSettings(2, 768, 3, false)) return false;
    LONG success = 0;
    const com::CallTimeout limit(ExposureCallLimit(tvExposureSeconds_));
    viewRunning_ = Check(camera_->StartView(tvExposureSeconds_, &success), "StartView") && success != 0;
    return viewRunning_;
}

float* CK2CameraClient::GrabViewFrame() {
    if (!camera_ || viewFrame_.empty()) return nullptr;
    // A stopped view's newest frame is the last one it gave (the camera would leave the array as it is).
    if (!viewRunning_) return viewFrame_.data();
    const com::CallTimeout limit(ExposureCallLimit(tvExposureSeconds_));
    if (!Check(camera_->GrabView(viewArray_.get()), "GrabView")) return nullptr;
    const SAFEARRAY* array = viewArray_->parray;
    if (viewArray_->vt != (VT_ARRAY | VT_R4) ||
        com::arrayDataBytes(array) != viewFrame_.size() * sizeof(float))
        return nullptr;
    std::memcpy(viewFrame_.data(), array->pvData, viewFrame_.size() * sizeof(float));
    return viewFrame_.data();
}

void CK2CameraClient::StopView() {
    if (camera_ && viewRunning_) Check(camera_->StopView(), "StopView");
    viewRunning_ = false;
}

std::unique_ptr<K2CameraBackEnd> MakeK2CameraClient(ServerLog& log) {
    auto client = std::make_unique<CK2CameraClient>(log);
    if (!client->Connected()) return nullptr;
    return client;
}
