#pragma once

#include <memory>
#include <vector>

#include "camserver/k2/CameraActivation.h"
#include "camserver/k2/TvReferenceCamera.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "plugin/interfaces/IGatanCamera.h"

class ServerLog;

// The camera of a TV reference acquisition: the plug-in's GatanCamera class, made on the thread that takes
// the reference and let go when it ends. A failed call ends the view.
class CGatanCameraClient final : public TvReferenceCamera {
public:
    explicit CGatanCameraClient(ServerLog& log);
    ~CGatanCameraClient() override;

    bool Connected() const { return static_cast<bool>(camera_); }

    CameraImageSize PrepareGatanView(const ReadRect& rect, int32_t exposureMs, int32_t binX,
                                     int32_t binY) override;
    bool StartView() override;
    bool GrabViewImage(float* frame) override;
    void StopView() override;

private:
    bool Check(HRESULT hr, const char* call);

    ServerLog& log_;
    CameraApartment apartment_;
    com::Ptr<IGatanCamera> camera_;
    bool prepared_ = false;
    bool viewRunning_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    com::Variant viewArray_;
};

// The factory of the reference cameras: nothing (with a row) while the plug-in's camera cannot be made.
std::unique_ptr<TvReferenceCamera> MakeGatanCameraClient(ServerLog& log);
