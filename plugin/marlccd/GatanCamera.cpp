/*
 * Implements the 64-bit GatanCamera object. Each interface member runs its body through RunMember,
 * which turns the binned geometry into an unbinned read area, builds acquisition parameters and
 * calls the host's camera manager. Acquisitions fill the caller's float array through an image
 * laid over it; counting and centroid modes turn read mode and hardware corrections on before the
 * acquisition and back off after it. The live view keeps an image source, a view array and an
 * image over that array between StartView, GrabViewImage and StopView, and EndView tears them down
 * in order. Dose-fractionated movies go through CDoseFractUtil: a synchronous call uses a fresh
 * one, while an asynchronous call reuses the camera's shared instance, whose writer thread
 * outlives the call.
 */
#include "plugin/marlccd/GatanCamera.h"

#include <cstdio>

#include "platform/com/CallProgress.h"

using namespace dm::fn;
using marlccd::RunMember;

namespace {

constexpr std::int32_t kOn = 768;

}  // namespace

// The dose-fractionation object is made first, so a host that cannot make one yields null instead
// of a half-built camera; CreateInstance turns that null into E_OUTOFMEMORY.
CGatanCamera* CGatanCamera::Create() {
    std::shared_ptr<CDoseFractUtil> doseFract;
    try {
        doseFract = std::make_shared<CDoseFractUtil>();
    } catch (const dm::HostError&) {
        return nullptr;
    }
    auto* made = new CGatanCamera;
    made->doseFract = std::move(doseFract);
    return made;
}

CGatanCamera::~CGatanCamera() {
    try {
        // The view image goes before the source and both before viewArray is cleared, because the
        // image lies over the array's memory.
        viewImage.reset();
        source.reset();
    } catch (...) {
        // Releasing never fails; nothing may leave a destructor.
    }
    VariantClear(&viewArray);
}

HRESULT CGatanCameraFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Once the plug-in has ended, no new camera is made and the caller gets RPC_E_DISCONNECTED.
    if (outer) return CLASS_E_NOAGGREGATION;
    if (marlccd::pluginEnded.load()) return RPC_E_DISCONNECTED;
    CGatanCamera* made = CGatanCamera::Create();
    if (!made) return E_OUTOFMEMORY;
    // QueryInterface takes its own reference, and the Release after it drops the one from
    // creation, so a failed QueryInterface leaves nothing behind for the caller.
    const HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
}

HRESULT CGatanCamera::get_FrameExposure(FLOAT* pVal) {
    return marlccd::GetField("get_FrameExposure", FrameExposure, pVal);
}

HRESULT CGatanCamera::put_FrameExposure(FLOAT newVal) {
    return marlccd::PutField("put_FrameExposure", FrameExposure, newVal);
}

void CGatanCamera::StopViewer() {
    dm::Call<CM_StopCurrentCameraViewer>(false);
}

void CGatanCamera::SetHardwareCorrections(const dm::Object& parameters, bool on) {
    try {
        dm::Call<CM_SetHardwareCorrections>(parameters.get(), on ? kOn : 0);
    } catch (const dm::HostError&) {
        char script[256];
        std::snprintf(script, sizeof script, "%s, %d)",
                      "cm_getcurrentcamera().SPKSetAttributeU32(\"HardwareProcessing\"", on ? 6 : 0);
        marlccd::RunScript(script);
    }
}

// processing 1..3 into the caller's array; readMode 2 or 3 makes a counting or centroid acquisition.
HRESULT CGatanCamera::AcquireWith(std::int32_t processing, std::int32_t readMode, VARIANT* pImage) {
    const auto area = Area();
    // Both checks run before the viewer is stopped, so a refused call leaves the camera as it was;
    // the caller's array must already be a float array of the binned width and height.
    if (!area || !marlccd::IsImageArray(pImage, Width(), Height())) {
        return E_INVALIDARG;
    }
    StopViewer();
    // frameImage lies over pImage's memory, so the acquisition writes straight into the caller's
    // array without a copy.
    const dm::Object frameImage = marlccd::ImageOverArray("Frame", *pImage);
    const auto made = marlccd::NewParameters(processing, Exposure, *area);
    dm::Call<CM_Validate_AcquisitionParameters>(made.camera.get(), made.parameters.get());
    // Read mode 0 is the plain acquisition; 2 or 3 sets the read mode and hardware corrections
    // just for this acquisition and resets both to 0 and off after it.
    if (readMode != 0) {
        dm::Call<CM_SetReadMode>(made.parameters.get(), readMode);
        SetHardwareCorrections(made.parameters, true);
    }
    dm::Call<CM_AcquireImageInto>(made.camera.get(), made.parameters.get(), frameImage.get());
    if (readMode != 0) {
        dm::Call<CM_SetReadMode>(made.parameters.get(), 0);
        SetHardwareCorrections(made.parameters, false);
    }
    return S_OK;
}

HRESULT CGatanCamera::AcquireRawImage(VARIANT* pImage) {
    return RunMember("AcquireRawImage", [&] { return AcquireWith(1, 0, pImage); });
}

HRESULT CGatanCamera::Acquire(LONG lProcessing, VARIANT* pImage) {
    return RunMember("Acquire", [&] { return AcquireWith(lProcessing, 0, pImage); });
}

HRESULT CGatanCamera::AcquireCountingImage(VARIANT* pImage) {
    return RunMember("AcquireCountingImage", [&] { return AcquireWith(3, 2, pImage); });
}

HRESULT CGatanCamera::AcquireCentriodImage(VARIANT* pImage) {
    return RunMember("AcquireCentriodImage", [&] { return AcquireWith(3, 3, pImage); });
}

void CGatanCamera::EndView() {
    viewImage.reset();  // the image over the array goes before the array
    if (source) {
        // source is moved out before finishing, so it is already empty even when finishing raises
        // an error, and a later EndView or StopView does not finish the same acquisition twice.
        dm::Object finishing = std::move(source);
        dm::Call<IMGSRC_FinishAcquisition>(finishing.get());
    }
    VariantClear(&viewArray);
}

HRESULT CGatanCamera::StartView(LONG lProcessing) {
    return RunMember("StartView", [&] {
        const auto area = Area();
        if (!area) return E_INVALIDARG;
        EndView();  // a second start ends the first view
        StopViewer();
        // lProcessing 4 means counting, which uses processing 3 with read mode 2 and hardware
        // corrections on; any other value is passed on as the processing, with read mode 0 and
        // corrections off.
        const bool counting = lProcessing == 4;
        const auto made = marlccd::NewParameters(counting ? 3 : lProcessing, Exposure, *area);
        dm::Call<CM_SetDoContinuousReadout>(made.parameters.get(), true);
        dm::Call<CM_Validate_AcquisitionParameters>(made.camera.get(), made.parameters.get());
        dm::Call<CM_SetReadMode>(made.parameters.get(), counting ? 2 : 0);
        SetHardwareCorrections(made.parameters, counting);
        const dm::Object acquisition =
            dm::Call<CM_CreateAcquisition>(made.camera.get(), made.parameters.get());
        const dm::Object sourceClass = dm::Call<FindScriptClassByName>("cm_acquisitionimagesource");
        if (!sourceClass) throw dm::HostError("No image source class.");
        dm::Object newSource = dm::Call<ScriptClassNewObject>(sourceClass.get());
        dm::Call<IMGSRC_Init>(newSource.get(), acquisition.get(), static_cast<DmObject>(nullptr), 0);
        // source is set before BeginAcquisition, so when beginning or MakeViewArray fails, EndView
        // still has an acquisition to finish.
        source = std::move(newSource);
        dm::Call<IMGSRC_BeginAcquisition>(source.get());
        if (!marlccd::MakeViewArray(viewArray, Width(), Height())) {
            EndView();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    });
}

HRESULT CGatanCamera::GrabViewImage(VARIANT* pImage) {
    return RunMember("GrabViewImage", [&] {
        if (!source || viewArray.vt != (VT_ARRAY | VT_R4)) return E_FAIL;
        // Each grab lays a new image over viewArray, replacing the previous one, acquires one
        // frame into it and then copies the whole array into the caller's float array.
        viewImage = marlccd::ImageOverArray("View", viewArray);
        if (!marlccd::AcquireViewFrame(source, viewImage, Exposure)) return E_FAIL;
        if (!pImage || pImage->vt != (VT_ARRAY | VT_R4)) return E_INVALIDARG;
        return SafeArrayCopyData(viewArray.parray, pImage->parray);
    });
}

HRESULT CGatanCamera::StopView() {
    return RunMember("StopView", [&] {
        if (source) EndView();
        return S_OK;
    });
}

HRESULT CGatanCamera::ExecuteScript(BSTR script, FLOAT* pResult) {
    return ExecuteScriptAs(script, pResult);
}

HRESULT CGatanCamera::CenterZLP(FLOAT* pResult) {
    return CenterZeroLoss(pResult, {"GTCenterZeroLoss()"});
}

HRESULT CGatanCamera::DoseFract(std::int32_t readMode, bool async, VARIANT* pSumImage, BSTR aStackFile) {
    const auto area = Area();
    if (!area) return E_INVALIDARG;
    const std::array<std::int32_t, 4> unbinned = {area->top, area->left, area->bottom, area->right};
    // The sum covers the unbinned area; an array of another size is refused before the movie starts.
    if (!marlccd::IsImageArray(pSumImage, area->right - area->left, area->bottom - area->top)) {
        return E_INVALIDARG;
    }
    const std::u16string stackFile(com::view(aStackFile));
    // The call lasts its exposure, and an asynchronous one may first wait up to 70 s for an earlier movie's
    // writer: the caller is kept waiting meanwhile.
    const com::KeepCallerWaiting keepCallerWaiting;
    const auto run = [&](CDoseFractUtil& util) {
        util.SetExposures(Exposure, FrameExposure);
        // 2 selects counting; every other readMode takes the centroid path.
        readMode == 2 ? util.SetCounting(unbinned) : util.SetCentroid(unbinned);
        return async ? util.StartAsync(pSumImage, stackFile) : util.Acquire(pSumImage, stackFile);
    };
    // An asynchronous movie uses the camera's shared util so that its writer thread, and the wait
    // for an earlier writer, carry across calls; a synchronous one gets a util made for this call
    // alone.
    if (async) return run(*doseFract);
    auto once = std::make_shared<CDoseFractUtil>();
    return run(*once);
}

HRESULT CGatanCamera::DoseFractCount(VARIANT* pSumImage, BSTR aStackFile) {
    return RunMember("DoseFractCount", [&] { return DoseFract(2, false, pSumImage, aStackFile); });
}

HRESULT CGatanCamera::DoseFractCentroid(VARIANT* pSumImage, BSTR aStackFile) {
    return RunMember("DoseFractCentroid", [&] { return DoseFract(3, false, pSumImage, aStackFile); });
}

HRESULT CGatanCamera::DoseFractCountAsync(VARIANT* pSumImage, BSTR aStackFile) {
    return RunMember("DoseFractCountAsync", [&] { return DoseFract(2, true, pSumImage, aStackFile); });
}

HRESULT CGatanCamera::DoseFractCentroidAsync(VARIANT* pSumImage, BSTR aStackFile) {
    return RunMember("DoseFractCentroidAsync", [&] { return DoseFract(3, true, pSumImage, aStackFile); });
}
