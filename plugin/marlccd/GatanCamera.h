#pragma once

#include "platform/com/ClassFactory.h"
#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/marlccd/DoseFractUtil.h"
#include "plugin/marlccd/GatanCameraBase.h"

// The GatanCamera class (64-bit interface): acquisitions into the caller's array, a live view, the
// energy filter's slit, scripts and dose-fractionated movies. Geometry is binned and multiplied by the
// binning for the camera.
class CGatanCamera final : public marlccd::GatanCameraBase<IGatanCamera, LONG> {
public:
    // A new object, or null when the host cannot make its dose-fractionation object.
    static CGatanCamera* Create();

    // The geometry and the slit width are GatanCameraBase's.
    MARLCCD_IGATANCAMERA_OWN(T4_MARLCCD_METHOD)
    HRESULT get_FrameExposure(FLOAT* pVal) override;
    HRESULT put_FrameExposure(FLOAT newVal) override;

private:
    CGatanCamera() { VariantInit(&viewArray); }
    ~CGatanCamera() override;

    void StopViewer();
    void SetHardwareCorrections(const dm::Object& parameters, bool on);
    HRESULT AcquireWith(std::int32_t processing, std::int32_t readMode, VARIANT* pImage);
    void EndView();
    // A movie of the read area in read mode 2 or 3, written before returning or by doseFract's thread.
    HRESULT DoseFract(std::int32_t readMode, bool async, VARIANT* pSumImage, BSTR aStackFile);

    FLOAT FrameExposure = 0.0f;
    std::shared_ptr<CDoseFractUtil> doseFract;  // shared with its writer thread
    dm::Object source;
    VARIANT viewArray;
    dm::Object viewImage;
};

// The class object of GatanCamera: activation fails with E_OUTOFMEMORY when the object cannot be made.
class CGatanCameraFactory final : public com::ClassObject {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
};
