#pragma once

#include "platform/com/Variant.h"
#include "plugin/marlccd/CameraCalls.h"

// The live view of a K2Camera, and the single image, through the camera manager and an image source.
class K2ViewHelper {
public:
    K2ViewHelper() { VariantInit(&viewArray); }
    ~K2ViewHelper();
    K2ViewHelper(const K2ViewHelper&) = delete;
    K2ViewHelper& operator=(const K2ViewHelper&) = delete;

    // One image into the shared image memory; false when nothing was delivered.
    bool AcquireSingle(const K2Settings& settings);
    bool StartContinuous(const K2Settings& settings);
    // The newest frame into the caller's array: E_FAIL without a running view or when no frame came,
    // E_INVALIDARG for an array of another type or size.
    HRESULT Grab(VARIANT* pImage);
    void Stop();

private:
    dm::Object parameters;
    dm::Object camera;
    dm::Object source;
    VARIANT viewArray;
    bool hasArray = false;
    float exposure = 0.0f;
};
