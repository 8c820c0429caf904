#pragma once

#include <cstdint>

#include "plugin/marlccd/CameraCalls.h"

// A frame stack delivered frame by frame through the shared image memory, which it keeps open from its
// start to its last frame; also the gain reference and the defect list.
class CAcquisitionStack {
public:
    CAcquisitionStack() = default;
    virtual ~CAcquisitionStack();
    CAcquisitionStack(const CAcquisitionStack&) = delete;
    CAcquisitionStack& operator=(const CAcquisitionStack&) = delete;

    bool Start(const K2Settings& settings);
    // The next frame into the memory. A stack that did not start makes no host call.
    void NextFrame(LONG* IsExposureDone, FLOAT* ElapsedSecond);
    bool GainReference(const K2Settings& settings);
    LONG DefectLocations();

    bool done = true;

private:
    // Ends the stack after its last frame or a failure: memory closed, camera restored.
    void Finish();

    dm::Object parameters, camera, acquisition;
    std::int32_t bytesPerPixel = 4;
    std::int64_t pixelCount = 0;
    std::int64_t width = 0, height = 0;
    std::uint32_t frameCount = 0;
    std::uint32_t delivered = 0;
    bool holdsMemory = false;
};
