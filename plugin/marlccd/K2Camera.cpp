/*
 * Implements the K2Camera object. The Set members only store values in settings, and the acquiring
 * members read them later, so a client sets the rectangle, binning and modes before acquiring.
 * Single images, stacks, the gain reference and the defect list are done while holding the shared
 * image memory lock. The live view runs through the K2ViewHelper kept in view, and a running stack
 * stays in stack until a frame reports it done. Success is reported through the IsSuccess outputs
 * rather than the HRESULT.
 */
#include "plugin/marlccd/K2Camera.h"

#include <cmath>
#include <limits>

#include "plugin/marlccd/SharedMemoryLock.h"

using marlccd::RunMember;

CK2Camera::~CK2Camera() {
    // The stack is destroyed under the shared memory lock, as it is everywhere else it is replaced
    // or released.
    const auto memoryLock = marlccd::LockSharedMemory();
    stack.reset();
}

HRESULT CK2Camera::SetReadMode(LONG newVal) {
    return RunMember("SetReadMode", [&] {
        // Nothing is checked when a setting is stored; invalid settings are refused only when an
        // image or view is started.
        settings.readMode = newVal;
        return S_OK;
    });
}

HRESULT CK2Camera::SetHWCorrections(LONG newVal) {
    return RunMember("SetHWCorrections", [&] {
        settings.hwCorrections = newVal;
        return S_OK;
    });
}

HRESULT CK2Camera::SetSWCorrections(LONG newVal) {
    return RunMember("SetSWCorrections", [&] {
        settings.swCorrections = newVal;
        return S_OK;
    });
}

HRESULT CK2Camera::SetReadRect(LONG lLeft, LONG lRight, LONG lTop, LONG lBottom) {
    return RunMember("SetReadRect", [&] {
        settings.left = lLeft;
        settings.right = lRight;
        settings.top = lTop;
        settings.bottom = lBottom;
        return S_OK;
    });
}

HRESULT CK2Camera::SetBinning(LONG lBinX, LONG lBinY) {
    return RunMember("SetBinning", [&] {
        settings.binX = lBinX;
        settings.binY = lBinY;
        return S_OK;
    });
}

HRESULT CK2Camera::AcquireImage(FLOAT fExposure, LONG* IsSuccess) {
    return RunMember("AcquireImage", [&] {
        const auto memoryLock = marlccd::LockSharedMemory();
        settings.exposure = fExposure;
        K2ViewHelper single;
        *IsSuccess = single.AcquireSingle(settings) ? 1 : 0;
        return S_OK;
    });
}

HRESULT CK2Camera::StartView(FLOAT fExposure, LONG* IsSuccess) {
    return RunMember("StartView", [&] {
        settings.exposure = fExposure;
        // Destroying the old helper stops its view before the new one is made.
        view.reset();  // a running view is finished first
        view = std::make_unique<K2ViewHelper>();
        *IsSuccess = settings.Valid() && marlccd::StopCameraViewer() ? 1 : 0;
        if (*IsSuccess) *IsSuccess = view->StartContinuous(settings) ? 1 : 0;
        if (!*IsSuccess) view.reset();
        return S_OK;
    });
}

HRESULT CK2Camera::GrabView(VARIANT* pImage) {
    return RunMember("GrabView", [&] { return view ? view->Grab(pImage) : E_FAIL; });
}

HRESULT CK2Camera::StopView() {
    return RunMember("StopView", [&] {
        if (view) {
            // view is emptied before Stop runs, so it stays empty even when stopping raises an
            // error.
            std::unique_ptr<K2ViewHelper> stopping = std::move(view);
            stopping->Stop();
        }
        return S_OK;
    });
}

HRESULT CK2Camera::AcquireStack(FLOAT fTotalExp, FLOAT fFrameExp, LONG* IsSuccess) {
    return RunMember("AcquireStack", [&] {
        const auto memoryLock = marlccd::LockSharedMemory();
        settings.exposure = fTotalExp;
        settings.frameExposure = fFrameExp;
        // Any earlier stack is destroyed before the new one starts.
        stack.reset();
        stack = std::make_unique<CAcquisitionStack>();
        *IsSuccess = stack->Start(settings) ? 1 : 0;
        return S_OK;
    });
}

HRESULT CK2Camera::GetNextFrame(LONG* IsExposureDone, FLOAT* ElapsedSecond) {
    return RunMember("GetNextFrame", [&] {
        const auto memoryLock = marlccd::LockSharedMemory();
        if (!stack) return S_OK;
        stack->NextFrame(IsExposureDone, ElapsedSecond);
        // A finished stack is released, and later calls return S_OK without touching the outputs.
        if (stack->done) stack.reset();
        return S_OK;
    });
}

HRESULT CK2Camera::GetGainReference(LONG* IsSuccess) {
    return RunMember("GetGainReference", [&] {
        const auto memoryLock = marlccd::LockSharedMemory();
        CAcquisitionStack reference;
        *IsSuccess = reference.GainReference(settings) ? 1 : 0;
        return S_OK;
    });
}

HRESULT CK2Camera::GetDefectLocations(LONG* plCount) {
    return RunMember("GetDefectLocations", [&] {
        const auto memoryLock = marlccd::LockSharedMemory();
        CAcquisitionStack defects;
        *plCount = defects.DefectLocations();
        return S_OK;
    });
}

HRESULT CK2Camera::GetReadout(LONG* plSizeX, LONG* plSizeY) {
    return RunMember("GetReadout", [&] {
        // The same size query runs twice, each run exiting with one of the two sizes.
        const std::string head =
            "number size_x, size_y;\ncm_getcurrentcamera().cm_ccd_getsize(size_x, size_y);\n";
        double x = 0, y = 0;
        try {
            x = marlccd::RunScript(head + "exit(size_x)");
            y = marlccd::RunScript(head + "exit(size_y)");
        } catch (const dm::HostError&) {
            return S_OK;  // the outputs keep the caller's values
        }
        // A size is stored truncated toward zero, so 4096.7 becomes 4096; when either size is not
        // finite or falls outside LONG's range, neither output is written.
        const auto fits = [](double v) {
            return std::isfinite(v) && std::trunc(v) >= std::numeric_limits<LONG>::min() &&
                   std::trunc(v) <= std::numeric_limits<LONG>::max();
        };
        if (fits(x) && fits(y)) {
            *plSizeX = static_cast<LONG>(x);
            *plSizeY = static_cast<LONG>(y);
        }
        return S_OK;
    });
}
