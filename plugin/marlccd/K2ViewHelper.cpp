/*
 * Drives the K2 camera through the host in two ways. AcquireSingle takes one image and hands its
 * float pixels to the shared memory. StartContinuous, Grab and Stop run a continuous acquisition
 * through an image source, copying each frame into a view array and then into the caller's. camera
 * and parameters hold the last parameters made; source and viewArray, flagged by hasArray, live
 * from StartContinuous until Stop, and the destructor stops a view still running.
 */
#include "plugin/marlccd/K2ViewHelper.h"

#include "plugin/memory/K2SharedMemory.h"

using namespace dm::fn;
using marlccd::CreateParameters;

K2ViewHelper::~K2ViewHelper() {
    try {
        Stop();
    } catch (const dm::HostError&) {
        // A view the host can no longer finish has nothing left to stop.
    }
    VariantClear(&viewArray);
}

bool K2ViewHelper::AcquireSingle(const K2Settings& settings) {
    auto& memory = K2SharedMemory::Instance();
    if (!settings.Valid() || memory.IsOpen()) return false;  // bad settings, or a stack holds the memory
    try {
        auto made = CreateParameters(settings);
        camera = std::move(made.camera);
        parameters = std::move(made.parameters);
        const dm::Object image = dm::Call<CM_AcquireImage>(camera.get(), parameters.get());
        bool delivered = false;
        {
            const dm::LockedImage locked(image);
            const DmImageData& data = locked.data();
            // Only a float image of the settings' size is delivered: anything else would be read past its end
            // or taken for what was asked.
            if (data.type == kDmFloat32 && data.width == settings.Width() &&
                data.height == settings.Height()) {
                // The width is widened to 64 bits before multiplying: 4096 x 4096 float pixels
                // give 4096 * 4096 * 4 = 67,108,864 bytes.
                const std::uint64_t n = static_cast<std::uint64_t>(data.width) * data.height * 4;
                // Data is written only when the memory opens with that size and holds a payload;
                // the memory is closed either way.
                if (memory.Open(n) && memory.HoldsPayload()) {
                    memory.WriteData(data.data, n);
                    memory.SignalDataReady();
                    delivered = true;
                }
                memory.Close();
            }
        }
        // The camera is restored after any acquisition that returned, delivered or not.
        marlccd::RestoreCamera();
        return delivered;
    } catch (const dm::HostError& e) {
        memory.Close();
        marlccd::ShowErrorMessage(e);
        return false;
    }
}

bool K2ViewHelper::StartContinuous(const K2Settings& settings) {
    if (!settings.Valid()) return false;
    try {
        if (hasArray) {
            VariantClear(&viewArray);
            hasArray = false;
        }
        auto made = CreateParameters(settings);
        camera = std::move(made.camera);
        parameters = std::move(made.parameters);
        dm::Call<CM_SetDoContinuousReadout>(parameters.get(), true);
        dm::Call<CM_Validate_AcquisitionParameters>(camera.get(), parameters.get());
        const dm::Object acquisition = dm::Call<CM_CreateAcquisition>(camera.get(), parameters.get());
        const dm::Object sourceClass = dm::Call<FindScriptClassByName>("cm_acquisitionimagesource");
        if (!sourceClass) throw dm::HostError("No image source class.");
        dm::Object made_source = dm::Call<ScriptClassNewObject>(sourceClass.get());
        dm::Call<IMGSRC_Init>(made_source.get(), acquisition.get(), static_cast<DmObject>(nullptr), 0);
        source = std::move(made_source);
        dm::Call<IMGSRC_BeginAcquisition>(source.get());
        // The array is settings' width x height; when it cannot be made, Stop finishes the source
        // that was just begun.
        if (!marlccd::MakeViewArray(viewArray, settings.Width(), settings.Height())) {
            Stop();
            return false;
        }
        hasArray = true;
        exposure = settings.exposure;
        return true;
    } catch (const dm::HostError& e) {
        marlccd::ShowErrorMessage(e);
        return false;
    }
}

HRESULT K2ViewHelper::Grab(VARIANT* pImage) {
    if (!source || !hasArray) return E_FAIL;
    const auto& bounds = viewArray.parray->rgsabound;
    // bounds[1] is passed as the width and bounds[0] as the height, so the caller's array must
    // match the view array's shape.
    if (!marlccd::IsImageArray(pImage, bounds[1].cElements, bounds[0].cElements)) return E_INVALIDARG;
    const dm::Object image = marlccd::ImageOverArray("View", viewArray);
    if (!marlccd::AcquireViewFrame(source, image, exposure)) return E_FAIL;
    return SafeArrayCopyData(viewArray.parray, pImage->parray);
}

void K2ViewHelper::Stop() {
    if (source) {
        // source is moved out before finishing, so a repeated Stop, including the destructor's,
        // does not finish it twice even when finishing raises an error.
        dm::Object finishing = std::move(source);
        dm::Call<IMGSRC_FinishAcquisition>(finishing.get());
    }
    if (hasArray) {
        VariantClear(&viewArray);
        hasArray = false;
    }
}
