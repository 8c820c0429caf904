/*
 * Implements the GatanCamera class for older hosts. Each acquisition makes a new float array of
 * the binned area, lays an image over it and fills it with one ordinary or dark-reference
 * acquisition; the four Acquire members differ only in processing and the dark flag.
 * QueryInterface answers ISupportErrorInfo itself and passes every other request to the dual
 * object.
 */
#include "plugin/marlccd/GatanCamera32.h"

using namespace dm::fn;
using marlccd::RunMember;

HRESULT CGatanCamera32::QueryInterface(REFIID riid, void** object) {
    // Only IID_ISupportErrorInfo is handled here; a null object pointer and every other interface
    // go to DualObject.
    if (object && riid == IID_ISupportErrorInfo) {
        *object = static_cast<ISupportErrorInfo*>(this);
        AddRef();
        return S_OK;
    }
    return DualObject::QueryInterface(riid, object);
}

HRESULT CGatanCamera32::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == MarlCCD32::IID_IGatanCamera ? S_OK : S_FALSE;
}

HRESULT CGatanCamera32::AcquireNew(const char* member, std::int32_t processing, bool dark, VARIANT* pImage) {
    if (!pImage) return E_POINTER;
    // The variant is initialised before the body runs, so the VariantClear after a failure finds a
    // valid variant even when the array was never made.
    VariantInit(pImage);
    const HRESULT hr = RunMember(member, [&] {
        // The bounds are multiplied in 32 bits and more: 4096 x 8 does not wrap.
        const auto area = Area();
        if (!area) return E_INVALIDARG;
        dm::Call<CM_StopCurrentCameraViewer>(false);
        if (!marlccd::MakeViewArray(*pImage, Width(), Height())) return E_OUTOFMEMORY;
        const dm::Object frameImage = marlccd::ImageOverArray("Frame", *pImage);
        const auto made = marlccd::NewParameters(processing, Exposure, *area);
        dm::Call<CM_Validate_AcquisitionParameters>(made.camera.get(), made.parameters.get());
        // The dark flag picks the dark-reference acquisition; AcquireDarkImage uses it with
        // processing 1, and AcquireDarkSubtracted is an ordinary acquisition with processing 2.
        if (dark) {
            dm::Call<CM_AcquireDarkReference>(made.camera.get(), made.parameters.get(), frameImage.get());
        } else {
            dm::Call<CM_AcquireImageInto>(made.camera.get(), made.parameters.get(), frameImage.get());
        }
        return S_OK;
    });
    // An array the acquisition did not fill is not handed out.
    if (FAILED(hr)) VariantClear(pImage);
    return hr;
}

HRESULT CGatanCamera32::AcquireImage(VARIANT* pImage) {
    return AcquireNew("AcquireImage", 3, false, pImage);
}

HRESULT CGatanCamera32::AcquireRawImage(VARIANT* pImage) {
    return AcquireNew("AcquireRawImage", 1, false, pImage);
}

HRESULT CGatanCamera32::AcquireDarkImage(VARIANT* pImage) {
    return AcquireNew("AcquireDarkImage", 1, true, pImage);
}

HRESULT CGatanCamera32::AcquireDarkSubtracted(VARIANT* pImage) {
    return AcquireNew("AcquireDarkSubtracted", 2, false, pImage);
}

HRESULT CGatanCamera32::ExecuteScript(BSTR script, DOUBLE* pResult) {
    return ExecuteScriptAs(script, pResult);
}

HRESULT CGatanCamera32::CenterZLP(FLOAT* pfResult) {
    return CenterZeroLoss(pfResult, {"_AFCenterZLP(0)", "AFCenterZLP(0)"});
}
