/*
 * Drives the plug-in's GatanCamera object for a TV reference view. The constructor makes the
 * object. PrepareGatanView sets binning, area and exposure and sizes a float SAFEARRAY. StartView
 * runs only after a successful preparation, GrabViewImage copies each grabbed array into the
 * caller's frame, and StopView ends the view. Check logs each failing COM call with its name and
 * result.
 */
#include "camserver/k2/GatanCameraClient.h"

#include <cstring>

#include "camserver/common/ServerLog.h"
#include "platform/win/FormatText.h"

CGatanCameraClient::CGatanCameraClient(ServerLog& log) : log_(log) {
    void* object = nullptr;
    const HRESULT hr = CreateCameraObject(kProgIdGatanCamera, IID_IGatanCamera, &object);
    camera_ = com::Ptr<IGatanCamera>::Adopt(static_cast<IGatanCamera*>(object));
    // A failed creation leaves camera_ empty; Connected reports this and MakeGatanCameraClient
    // turns it into null.
    if (!camera_) log_.AddLog(CameraCreationFailure("MarlCCD.GatanCamera", hr));
}

CGatanCameraClient::~CGatanCameraClient() {
    StopView();
}

bool CGatanCameraClient::Check(HRESULT hr, const char* call) {
    if (SUCCEEDED(hr)) return true;
    log_.AddLog(win::FormatText("IGatanCamera::%s failed (0x%08X)", call, static_cast<unsigned>(hr)));
    return false;
}

CameraImageSize CGatanCameraClient::PrepareGatanView(const ReadRect& rect, int32_t exposureMs, int32_t binX,
                                                     int32_t binY) {
    prepared_ = false;
    if (binX < 1 || binY < 1 || !camera_) return {};
    // Integer division drops leftover pixels: left 0, right 1024 and binX 2 give 1025 / 2 = 512
    // columns.
    const CameraImageSize size{(rect.right - rect.left + 1) / binX, (rect.bottom - rect.top + 1) / binY};
    if (size.width <= 0 || size.height <= 0) return size;
    // Milliseconds become seconds with 1e-6 added, so 100 ms gives about 0.100001.
    const FLOAT exposure = static_cast<FLOAT>(static_cast<float>(exposureMs) / 1000.0 + 1e-6);
    // The && chain stops at the first failed put, and prepared_ stays false.
    prepared_ = Check(camera_->put_BinningX(binX), "BinningX") &&
                Check(camera_->put_BinningY(binY), "BinningY") &&
                Check(camera_->put_ImageLeft(rect.left / binX), "ImageLeft") &&
                Check(camera_->put_ImageTop(rect.top / binY), "ImageTop") &&
                Check(camera_->put_ImageRight(rect.left / binX + size.width), "ImageRight") &&
                Check(camera_->put_ImageBottom(rect.top / binY + size.height), "ImageBottom") &&
                Check(camera_->put_Exposure(exposure), "Exposure");
    // The array is rebuilt only when the size changes, so preparations of one size keep the same
    // array.
    if (size.width != width_ || size.height != height_) {
        width_ = size.width;
        height_ = size.height;
        VariantClear(viewArray_.get());
        const SAFEARRAYBOUND bounds[] = {{static_cast<ULONG>(width_), 0}, {static_cast<ULONG>(height_), 0}};
        viewArray_->parray = SafeArrayCreate(VT_R4, 2, bounds);
        if (viewArray_->parray) viewArray_->vt = VT_ARRAY | VT_R4;
    }
    // Preparing also needs the float array; VariantClear empties vt, so a failed SafeArrayCreate
    // leaves prepared_ false.
    prepared_ = prepared_ && viewArray_->vt == (VT_ARRAY | VT_R4);
    return size;
}

bool CGatanCameraClient::StartView() {
    viewRunning_ = prepared_ && Check(camera_->StartView(1), "StartView");
    return viewRunning_;
}

bool CGatanCameraClient::GrabViewImage(float* frame) {
    if (!viewRunning_ || !Check(camera_->GrabViewImage(viewArray_.get()), "GrabViewImage")) return false;
    // The byte count is computed in 64 bits (512 x 512 gives 1048576); an array of another type or
    // size is refused, not copied.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(width_)} * static_cast<uint32_t>(height_) * 4;
    if (viewArray_->vt != (VT_ARRAY | VT_R4) || com::arrayDataBytes(viewArray_->parray) != bytes)
        return false;
    std::memcpy(frame, viewArray_->parray->pvData, bytes);
    return true;
}

void CGatanCameraClient::StopView() {
    // StopView is sent only for a running view, so later calls, such as the destructor's, send
    // nothing.
    if (viewRunning_) Check(camera_->StopView(), "StopView");
    viewRunning_ = false;
}

std::unique_ptr<TvReferenceCamera> MakeGatanCameraClient(ServerLog& log) {
    auto camera = std::make_unique<CGatanCameraClient>(log);
    // A client without an object is dropped here; its creation failure is already in the log.
    if (!camera->Connected()) return nullptr;
    return camera;
}
