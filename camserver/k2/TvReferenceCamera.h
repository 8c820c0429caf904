#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "camserver/k2/K2CameraBackEnd.h"

// The camera of the TV reference acquisitions: the plug-in's Gatan camera class, geometry in binned pixels.
class TvReferenceCamera {
public:
    virtual ~TvReferenceCamera() = default;
    // Sets binning, area and exposure; the binned size of the area.
    virtual CameraImageSize PrepareGatanView(const ReadRect& rect, int32_t exposureMs, int32_t binX,
                                             int32_t binY) = 0;
    virtual bool StartView() = 0;
    // Copies the newest frame (the prepared size) into frame; false when none came.
    virtual bool GrabViewImage(float* frame) = 0;
    virtual void StopView() = 0;
};

// Nothing when the camera cannot be reached.
using TvReferenceCameraFactory = std::function<std::unique_ptr<TvReferenceCamera>()>;
