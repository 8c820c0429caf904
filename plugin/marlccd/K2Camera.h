#pragma once

#include <memory>

#include "platform/com/DualObject.h"
#include "plugin/interfaces/IK2Camera.h"
#include "plugin/marlccd/AcquisitionStack.h"
#include "plugin/marlccd/ComMember.h"
#include "plugin/marlccd/K2ViewHelper.h"

// The K2Camera class: settings stored by the client, then single images, a live view, frame stacks,
// the gain reference and the defect list through the camera manager and the shared image memory.
class CK2Camera final : public com::DualObject<IK2Camera> {
public:
    HRESULT SetReadMode(LONG newVal) override;
    HRESULT SetHWCorrections(LONG newVal) override;
    HRESULT SetSWCorrections(LONG newVal) override;
    HRESULT SetReadRect(LONG lLeft, LONG lRight, LONG lTop, LONG lBottom) override;
    HRESULT SetBinning(LONG lBinX, LONG lBinY) override;
    HRESULT AcquireImage(FLOAT fExposure, LONG* IsSuccess) override;
    HRESULT AcquireStack(FLOAT fTotalExp, FLOAT fFrameExp, LONG* IsSuccess) override;
    HRESULT StartView(FLOAT fExposure, LONG* IsSuccess) override;
    HRESULT GrabView(VARIANT* pImage) override;
    HRESULT StopView() override;
    HRESULT GetNextFrame(LONG* IsExposureDone, FLOAT* ElapsedSecond) override;
    HRESULT GetGainReference(LONG* IsSuccess) override;
    HRESULT GetReadout(LONG* plSizeX, LONG* plSizeY) override;
    HRESULT GetDefectLocations(LONG* plCount) override;

private:
    ~CK2Camera() override;

    marlccd::ModuleLock lock_;
    K2Settings settings;
    std::unique_ptr<K2ViewHelper> view;
    std::unique_ptr<CAcquisitionStack> stack;
};
