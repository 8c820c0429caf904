#pragma once

// Fake camera objects for the interface tests: every member prints one line naming itself and
// its arguments, then answers from a small state of its own, as the real objects would.

#include "platform/com/DualObject.h"
#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/interfaces/IGatanCamera32.h"
#include "plugin/interfaces/IK2Camera.h"

class FakeGatanCamera final : public com::DualObject<IGatanCamera> {
public:
    HRESULT get_ImageLeft(LONG* v) override;
    HRESULT put_ImageLeft(LONG v) override;
    HRESULT get_ImageRight(LONG* v) override;
    HRESULT put_ImageRight(LONG v) override;
    HRESULT get_ImageTop(LONG* v) override;
    HRESULT put_ImageTop(LONG v) override;
    HRESULT get_ImageBottom(LONG* v) override;
    HRESULT put_ImageBottom(LONG v) override;
    HRESULT get_BinningX(LONG* v) override;
    HRESULT put_BinningX(LONG v) override;
    HRESULT get_BinningY(LONG* v) override;
    HRESULT put_BinningY(LONG v) override;
    HRESULT get_Exposure(FLOAT* v) override;
    HRESULT put_Exposure(FLOAT v) override;
    HRESULT AcquireRawImage(VARIANT* image) override;
    HRESULT get_SlitWidth(FLOAT* v) override;
    HRESULT put_SlitWidth(FLOAT v) override;
    HRESULT ExecuteScript(BSTR script, FLOAT* result) override;
    HRESULT CenterZLP(FLOAT* result) override;
    HRESULT StartView(LONG processing) override;
    HRESULT GrabViewImage(VARIANT* image) override;
    HRESULT StopView() override;
    HRESULT AcquireCountingImage(VARIANT* image) override;
    HRESULT AcquireCentriodImage(VARIANT* image) override;
    HRESULT Acquire(LONG processing, VARIANT* image) override;
    HRESULT get_FrameExposure(FLOAT* v) override;
    HRESULT put_FrameExposure(FLOAT v) override;
    HRESULT DoseFractCount(VARIANT* sum, BSTR file) override;
    HRESULT DoseFractCentroid(VARIANT* sum, BSTR file) override;
    HRESULT DoseFractCountAsync(VARIANT* sum, BSTR file) override;
    HRESULT DoseFractCentroidAsync(VARIANT* sum, BSTR file) override;

private:
    LONG geometry_[6] = {};
    FLOAT exposure_ = 0, slitWidth_ = 0, frameExposure_ = 0;
    bool viewing_ = false;
};

class FakeK2Camera final : public com::DualObject<IK2Camera> {
public:
    HRESULT SetReadMode(LONG v) override;
    HRESULT SetHWCorrections(LONG v) override;
    HRESULT SetSWCorrections(LONG v) override;
    HRESULT SetReadRect(LONG left, LONG right, LONG top, LONG bottom) override;
    HRESULT SetBinning(LONG x, LONG y) override;
    HRESULT AcquireImage(FLOAT exposure, LONG* success) override;
    HRESULT AcquireStack(FLOAT total, FLOAT frame, LONG* success) override;
    HRESULT StartView(FLOAT exposure, LONG* success) override;
    HRESULT GrabView(VARIANT* image) override;
    HRESULT StopView() override;
    HRESULT GetNextFrame(LONG* done, FLOAT* elapsed) override;
    HRESULT GetGainReference(LONG* success) override;
    HRESULT GetReadout(LONG* x, LONG* y) override;
    HRESULT GetDefectLocations(LONG* count) override;

private:
    int framesLeft_ = 0;  // of a started stack
    bool viewing_ = false;
};

class FakeGatanCamera32 final : public com::DualObject<MarlCCD32::IGatanCamera> {
public:
    HRESULT get_ImageLeft(SHORT* v) override;
    HRESULT put_ImageLeft(SHORT v) override;
    HRESULT get_ImageRight(SHORT* v) override;
    HRESULT put_ImageRight(SHORT v) override;
    HRESULT get_ImageTop(SHORT* v) override;
    HRESULT put_ImageTop(SHORT v) override;
    HRESULT get_ImageBottom(SHORT* v) override;
    HRESULT put_ImageBottom(SHORT v) override;
    HRESULT get_BinningX(SHORT* v) override;
    HRESULT put_BinningX(SHORT v) override;
    HRESULT get_BinningY(SHORT* v) override;
    HRESULT put_BinningY(SHORT v) override;
    HRESULT get_Exposure(FLOAT* v) override;
    HRESULT put_Exposure(FLOAT v) override;
    HRESULT AcquireImage(VARIANT* image) override;
    HRESULT AcquireRawImage(VARIANT* image) override;
    HRESULT AcquireDarkImage(VARIANT* image) override;
    HRESULT AcquireDarkSubtracted(VARIANT* image) override;
    HRESULT get_SlitWidth(FLOAT* v) override;
    HRESULT put_SlitWidth(FLOAT v) override;
    HRESULT ExecuteScript(BSTR script, DOUBLE* result) override;
    HRESULT CenterZLP(FLOAT* result) override;

private:
    HRESULT newImage(const char* member, float value, VARIANT* image);
    SHORT geometry_[6] = {};
    FLOAT exposure_ = 0, slitWidth_ = 0;
};
